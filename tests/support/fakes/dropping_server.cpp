/*
 * Serves HTTP/1.1 on a loopback port the kernel picks. The constructor binds the socket and starts
 * an acceptor thread, which starts one worker thread for each accepted connection. Each worker
 * reads requests on its connection in a loop and records each one under the mutex. It then either
 * answers with the fixed body or, for a dropped path, ends the loop and closes the socket. The
 * destructor shuts down every open socket and the listener so blocked accept and recv calls
 * return, then joins the acceptor before the workers, because the acceptor is what adds workers.
 */
#include "support/fakes/dropping_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace tavolen::testing {
namespace {

// The request's head and body as far as a test client sends them: a
// Content-Length body or none.
bool read_request(int fd, std::string& buffer, std::string& path) {
    // `buffer` persists across calls for one connection, so bytes already read past the previous
    // request are parsed first.
    std::size_t end = std::string::npos;
    char chunk[4096];
    // Reads until the blank line that ends the head; any bytes after it, such as the start of the
    // body or of a next request, stay in the buffer.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed and a negative value means an error, including the
        // destructor's shutdown; either one ends serving this connection.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    std::size_t length = 0;
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Searching a lowercased copy matches any header capitalisation, and the leading "\r\n" keeps
    // the request line from matching. 17 is the length of "\r\ncontent-length:", so strtoul starts
    // right after the colon and skips the spaces: "\r\nContent-Length: 2" gives 2.
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    // The body starts at end + 4, just past the blank line; reading continues until all `length`
    // body bytes are buffered.
    while (buffer.size() < end + 4 + length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    // The target lies between the first two spaces: "POST /item/remove?x=1 HTTP/1.1" gives
    // "/item/remove?x=1", and the next line cuts it to "/item/remove".
    path = head.substr(first_space + 1, second_space - first_space - 1);
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    // Only this request's bytes are removed, so a pipelined next request stays for the next call.
    buffer.erase(0, end + 4 + length);
    return true;
}

}  // namespace

DroppingServer::DroppingServer(std::set<std::string> dropped_paths, std::string body)
    : dropped_(std::move(dropped_paths)), body_(std::move(body)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port lets the kernel pick a free one; getsockname then reads the chosen port back
    // into `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("DroppingServer: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

DroppingServer::~DroppingServer() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // shutdown rather than close: each worker still owns its fd and closes it itself, and
        // shutdown makes its blocked recv return so it can finish.
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    // The acceptor is joined before the worker list is taken, because it may add workers until it
    // returns.
    acceptor_.join();
    {
        std::lock_guard lock(mu_);
        // Workers are swapped out under the lock but joined outside it, since each worker takes
        // mu_ at its end to remove its fd; joining while holding mu_ would deadlock.
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    ::close(listen_fd_);
}

http::Transport DroppingServer::transport() const {
    http::Transport t;
    t.allow_loopback_http = true;
    return t;
}

std::vector<DroppingServer::Request> DroppingServer::requests() const {
    std::lock_guard lock(mu_);
    // Returns a copy taken under the lock, so a caller can read it while workers keep appending.
    return requests_;
}

std::vector<DroppingServer::Request> DroppingServer::requests_to(const std::string& path) const {
    std::vector<Request> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

void DroppingServer::accept_loop() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        // accept fails once the destructor has shut the listener down, which ends this thread.
        if (fd < 0) return;
        std::lock_guard lock(mu_);
        // A connection accepted after the destructor shut down the known sockets would never be
        // shut down, and its worker would block that final join, so it is closed here instead.
        if (stopping_) {
            ::close(fd);
            return;
        }
        connections_.push_back(fd);
        // The peer's port is passed on so each request records which connection carried it; a
        // resend over a new connection shows a different port.
        workers_.emplace_back([this, fd, port = ntohs(peer.sin_port)] { serve(fd, port); });
    }
}

void DroppingServer::serve(int fd, int remote_port) {
    std::string buffer;
    std::string path;
    while (read_request(fd, buffer, path)) {
        {
            std::lock_guard lock(mu_);
            requests_.push_back({path, remote_port});
        }
        // A dropped path gets no reply: the loop ends and the socket is closed below, so the
        // client sees its kept-alive connection die right after sending.
        if (dropped_.count(path)) break;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\n\r\n" + body_;
        // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE; a failed or short send
        // ends the connection.
        if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    }
    std::lock_guard lock(mu_);
    // The fd is removed under the lock before it is closed, so the destructor never shuts down a
    // descriptor number that may already be reused.
    connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
    ::close(fd);
}

}  // namespace tavolen::testing
