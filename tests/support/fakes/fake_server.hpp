#pragma once
// An HTTP(S) server on 127.0.0.1 for tests: it records every request as it
// arrived and answers from a script of replies per method and path, then
// from a fallback. Runs on its own threads until destroyed.
//
//   FakeServer server(FakeServer::Scheme::Https);
//   server.enqueue("POST", "/accounts/get", Reply::json(200, R"({"accounts":[]})"));
//   auto client = HttpClient::for_tests(server.transport());

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/http_client.hpp"
#include "support/fakes/test_pki.hpp"

namespace tavolen::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line, query included
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remote_port = 0;  // the client's port: equal for requests on one kept-alive connection

    // The first value of a header (name compared without case), "" when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct Reply {
    enum class Behaviour {
        Answer,            // status, headers and body
        HangBeforeStatus,  // accept the request, never answer
        StallBody,         // send status and headers, then no byte of body
        TrickleBody,       // send status and headers, then one byte of body every trickle_interval, never ending
    };

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    Behaviour behaviour = Behaviour::Answer;
    std::chrono::milliseconds trickle_interval{500};

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type = "text/plain");
    static Reply hang();
    static Reply stall_body(int status = 200);
    // Fast enough for any low-speed cut-off (2 bytes a second), slow enough never to end.
    static Reply trickle_body(int status = 200);
};

class FakeServer {
public:
    enum class Scheme { Http, Https };

    // Https uses the process's shared test PKI unless another is given.
    explicit FakeServer(Scheme scheme = Scheme::Http, const TestPki* pki = nullptr);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    Scheme scheme() const { return scheme_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string base_url() const;
    // The test transport that reaches this server: plain http on loopback, its CA trusted.
    http::Transport transport() const;
    const std::string& ca_pem() const { return ca_pem_; }

    // Replies for one method and path, used in order; later requests get the fallback.
    void enqueue(std::string method, std::string path, Reply reply);
    // Answers every request without a scripted reply (default: 404 with a JSON body).
    void set_fallback(std::function<Reply(const RecordedRequest&)> fallback);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();

private:
    struct Impl;
    Reply next_reply(const RecordedRequest& request);
    void wait_until_stopped();
    bool wait_until_stopped_for(std::chrono::milliseconds interval);  // true once stopping

    Scheme scheme_;
    std::string ca_pem_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;                                                 // guarded by mu_
    std::vector<RecordedRequest> requests_;                                 // guarded by mu_
    std::map<std::pair<std::string, std::string>, std::deque<Reply>> script_;  // guarded by mu_
    std::function<Reply(const RecordedRequest&)> fallback_;                 // guarded by mu_

    std::unique_ptr<Impl> impl_;
    std::thread thread_;
};

// A port on 127.0.0.1 with nothing listening (connections are refused).
int unused_port();

}  // namespace tavolen::testing
