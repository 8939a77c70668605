/*
 * Rebuilds a URL from its scheme, host and path alone, dropping userinfo, query and fragment, and
 * reduces any secret to its length.
 */
#include "log/redact.hpp"

namespace tavolen::log {

std::string redact_url(std::string_view url) {
    auto scheme_end = url.find("://");
    // A missing scheme, or an empty one as in "://h", gives the placeholder.
    if (scheme_end == std::string_view::npos || scheme_end == 0) return "<redacted>";
    std::string_view rest = url.substr(scheme_end + 3);
    // Authority ends at the first '/', '?' or '#'.
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    // The last '@' ends the userinfo, so an '@' inside a password goes with it: "u:p@x@h" leaves
    // "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    auto path_end = after.find_first_of("?#");
    std::string_view path = after.substr(0, path_end);

    std::string out(url.substr(0, scheme_end + 3));
    out += authority;
    out += path;
    return out;
}

std::string redact_secret(std::string_view secret) {
    return "<redacted " + std::to_string(secret.size()) + " chars>";
}

}  // namespace tavolen::log
