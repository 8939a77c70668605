#pragma once
// The HTTPS client of the service clients. One HttpClient value owns one set
// of shared libcurl caches (connections, DNS, TLS sessions); copies share it,
// so every copy of a service client reuses the same connections.
//
// Production clients speak HTTPS only, verify peers against the system trust
// store, follow no redirect and never retry. A stalled peer is abandoned
// (connect time-out, and under 1 byte/s for 60 s) and reported as a transport
// failure. HttpClient::for_tests() is the only way to relax any of this; no
// setting of the shipped program reaches it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen::http {

struct Response {
    std::uint16_t status = 0;
    std::string body;
};

struct HttpError {
    enum class Kind {
        Refused,    // the URL was refused before any request was made
        Transport,  // the request was not sent or no reply status arrived
        Body,       // a status arrived but the body could not be read in full
    };
    Kind kind = Kind::Transport;
    std::string message;      // never contains the URL's credentials or a body
    std::uint16_t status = 0; // the reply status for Kind::Body
};

// How a client reaches its peer. Only tests build one other than the default.
struct Transport {
    // PEM text of the one CA to trust instead of the system store (empty: the system store).
    std::string ca_pem;
    // Plain http to a loopback host (the fake servers of the tests).
    bool allow_loopback_http = false;
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::seconds low_speed_time{60};
    std::size_t max_body_bytes = 32u * 1024u * 1024u;
};

class HttpClient {
public:
    // The production client.
    HttpClient();
    static HttpClient for_tests(Transport transport);

    // POST with a JSON body (Content-Type: application/json).
    Result<Response, HttpError> post_json(std::string_view url, std::string_view body) const;
    // POST without a body and without a content type.
    Result<Response, HttpError> post_empty(std::string_view url) const;
    Result<Response, HttpError> get(std::string_view url) const;

    // A user name and password inside any URL above travel as HTTP Basic
    // credentials and are removed from the request line.

private:
    struct Shared;
    enum class Method { Get, PostJson, PostEmpty };

    explicit HttpClient(Transport transport);
    Result<Response, HttpError> send(Method method, std::string_view url, std::string_view body) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::http
