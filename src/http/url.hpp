#pragma once
// URLs as libcurl's own parser reads them, so that what is checked here is
// exactly what the transfer will use.

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen::http {

class Url {
public:
    // Fails with a text that never repeats the URL (it may carry credentials).
    static Result<Url, std::string> parse(std::string_view text);

    const std::string& scheme() const { return scheme_; }  // lower case
    const std::string& host() const { return host_; }      // IPv6 in brackets; empty for file:///x
    // User name and password of the userinfo part, percent-decoded.
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    bool has_userinfo() const { return user_.has_value() || password_.has_value(); }

    // The whole URL with its userinfo removed.
    const std::string& without_userinfo() const { return without_userinfo_; }
    // "https://host" (no port, path, query): what may be logged of a URL whose path is a secret.
    std::string scheme_and_host() const { return scheme_ + "://" + host_; }

    bool host_is_loopback() const;

private:
    Url() = default;

    std::string scheme_;
    std::string host_;
    std::optional<std::string> user_;
    std::optional<std::string> password_;
    std::string without_userinfo_;
};

}  // namespace tavolen::http
