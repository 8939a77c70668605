#pragma once
// The program's one HTTPS client. One HttpClient value owns its caches;
// copies share them, so every copy of a service client reuses the same
// connections. DNS answers and TLS sessions are shared between threads; each
// kept-alive connection belongs to one transfer handle at a time (libcurl's
// shared connection cache is not safe between concurrent threads).
//
// Production clients speak HTTPS only, verify peers against the system trust
// store, follow no redirect and never retry. A stalled peer is abandoned
// (connect time-out, and under 1 byte/s for 60 s) and reported as a transport
// failure, and so is a request that has not ended 120 s after it began however
// slowly its peer keeps sending: no caller waits longer than that. HttpClient::for_tests() is the only way to relax any of this; no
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
    bool too_large = false;   // Kind::Body: the body passed the size cap
};

// How a client reaches its peer. Only tests build one other than the default.
struct Transport {
    // PEM text of the one CA to trust instead of the system store (empty: the system store).
    std::string ca_pem;
    // Plain http to a loopback host (the fake servers of the tests).
    bool allow_loopback_http = false;
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::seconds low_speed_time{60};
    // The whole request: connect, send, wait for the reply, read the body.
    std::chrono::milliseconds total_timeout{120000};
    std::size_t max_body_bytes = 32u * 1024u * 1024u;
};

// What one request may do differently from the client's defaults.
struct RequestOptions {
    // A new connection, closed after the reply. For requests that act once
    // (a token exchange, a claim): libcurl resends a request whose reused
    // connection died without a reply; on a fresh one a lost reply is a
    // transport failure and nothing is sent twice.
    bool fresh_connection = false;
    // Follow up to this many redirects, to https addresses only (0: none).
    long max_redirects = 0;
    // A smaller cap on the body than the client's (0: the client's).
    std::size_t max_body_bytes = 0;
    // Sent as User-Agent when not empty.
    std::string user_agent;
};

class HttpClient {
public:
    // The production client.
    HttpClient();
    static HttpClient for_tests(Transport transport);

    // POST with a JSON body (Content-Type: application/json).
    Result<Response, HttpError> post_json(std::string_view url, std::string_view body,
                                          const RequestOptions& options = {}) const;
    // POST without a body and without a content type.
    Result<Response, HttpError> post_empty(std::string_view url, const RequestOptions& options = {}) const;
    Result<Response, HttpError> get(std::string_view url, const RequestOptions& options = {}) const;

    // A user name and password inside any URL above travel as HTTP Basic
    // credentials and are removed from the request line.

private:
    struct Shared;
    enum class Method { Get, PostJson, PostEmpty };

    explicit HttpClient(Transport transport);
    Result<Response, HttpError> send(Method method, std::string_view url, std::string_view body,
                                     const RequestOptions& options) const;

    std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::http
