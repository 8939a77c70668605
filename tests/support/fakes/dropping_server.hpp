#pragma once
// A plain HTTP/1.1 server on 127.0.0.1 that keeps connections alive and
// closes the connection, without a reply, on every request to a path it is
// told to drop: what a peer does when a kept-alive connection dies just as a
// request arrives. It counts the requests that reached it, with the client
// port of each, so a test can see whether the client sent one twice.
//
//   DroppingServer server({"/item/remove"});
//   client.get(server.base_url() + "/warm");      // answered, connection kept
//   client.post_json(server.base_url() + "/item/remove", "{}");   // dropped
//   server.requests_to("/item/remove").size();    // 1, or 2 after a resend

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.hpp"

namespace tavolen::testing {

class DroppingServer {
public:
    struct Request {
        std::string path;
        int remote_port = 0;
    };

    // Every other path is answered 200 with `body`.
    explicit DroppingServer(std::set<std::string> dropped_paths, std::string body = "{}");
    ~DroppingServer();
    DroppingServer(const DroppingServer&) = delete;
    DroppingServer& operator=(const DroppingServer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    http::Transport transport() const;
    std::vector<Request> requests() const;
    std::vector<Request> requests_to(const std::string& path) const;

private:
    void accept_loop();
    void serve(int fd, int remote_port);

    const std::set<std::string> dropped_;
    const std::string body_;
    int listen_fd_ = -1;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<Request> requests_;   // guarded by mu_
    std::vector<int> connections_;    // guarded by mu_: open client sockets
    bool stopping_ = false;           // guarded by mu_
    std::vector<std::thread> workers_;  // guarded by mu_
    std::thread acceptor_;
};

}  // namespace tavolen::testing
