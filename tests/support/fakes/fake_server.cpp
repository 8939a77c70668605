#include "support/fakes/fake_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace tavolen::testing {

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return v;
    }
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
        return h.first.size() == name.size() &&
               std::equal(h.first.begin(), h.first.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    });
}

Reply Reply::json(int status, std::string body) {
    return Reply{status, std::move(body), "application/json", {}, Behaviour::Answer};
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    return Reply{status, std::move(body), std::move(content_type), {}, Behaviour::Answer};
}

Reply Reply::hang() { return Reply{0, {}, {}, {}, Behaviour::HangBeforeStatus}; }

Reply Reply::stall_body(int status) { return Reply{status, {}, "application/json", {}, Behaviour::StallBody}; }

Reply Reply::trickle_body(int status) { return Reply{status, {}, "text/plain", {}, Behaviour::TrickleBody}; }

struct FakeServer::Impl {
    TempDir dir;  // the key and certificate files of an https server
    std::unique_ptr<httplib::Server> server;
};

FakeServer::FakeServer(Scheme scheme, const TestPki* pki) : scheme_(scheme), impl_(std::make_unique<Impl>()) {
    fallback_ = [](const RecordedRequest& r) {
        return Reply::json(404, R"({"error":"no scripted reply","path":")" + r.path + "\"}");
    };
    if (scheme == Scheme::Https) {
        const TestPki& keys = pki ? *pki : TestPki::shared();
        ca_pem_ = keys.ca_pem;
        std::ofstream(impl_->dir / "cert.pem") << keys.server_cert_pem;
        std::ofstream(impl_->dir / "key.pem") << keys.server_key_pem;
        impl_->server = std::make_unique<httplib::SSLServer>((impl_->dir / "cert.pem").c_str(),
                                                             (impl_->dir / "key.pem").c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    auto& server = *impl_->server;
    if (!server.is_valid()) throw std::runtime_error("fake server: cannot set up TLS");

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded{req.method, req.target, req.path, {}, req.body, req.remote_port};
        for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(k, v);
        Reply reply = next_reply(recorded);
        switch (reply.behaviour) {
        case Reply::Behaviour::HangBeforeStatus:
            wait_until_stopped();
            res.status = 503;
            return;
        case Reply::Behaviour::StallBody:
            res.status = reply.status;
            res.set_chunked_content_provider(reply.content_type, [this](std::size_t, httplib::DataSink&) {
                wait_until_stopped();
                return false;
            });
            return;
        case Reply::Behaviour::TrickleBody:
            res.status = reply.status;
            res.set_chunked_content_provider(
                reply.content_type, [this, interval = reply.trickle_interval](std::size_t, httplib::DataSink& sink) {
                    if (!sink.write("x", 1)) return false;
                    return !wait_until_stopped_for(interval);
                });
            return;
        case Reply::Behaviour::Answer: break;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        res.set_content(reply.body, reply.content_type);
    };
    const std::string any = ".*";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Delete(any, handler);
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a server destroyed at
    // once would never stop: wait for the loop.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    stopped_cv_.notify_all();
    impl_->server->stop();
    thread_.join();
}

std::string FakeServer::base_url() const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

http::Transport FakeServer::transport() const {
    http::Transport t;
    t.allow_loopback_http = true;
    t.ca_pem = ca_pem_.empty() ? TestPki::shared().ca_pem : ca_pem_;
    t.connect_timeout = std::chrono::seconds(5);
    return t;
}

void FakeServer::enqueue(std::string method, std::string path, Reply reply) {
    std::lock_guard lock(mu_);
    script_[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

void FakeServer::set_fallback(std::function<Reply(const RecordedRequest&)> fallback) {
    std::lock_guard lock(mu_);
    fallback_ = std::move(fallback);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view path) const {
    std::lock_guard lock(mu_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

void FakeServer::clear_requests() {
    std::lock_guard lock(mu_);
    requests_.clear();
}

Reply FakeServer::next_reply(const RecordedRequest& request) {
    std::function<Reply(const RecordedRequest&)> fallback;
    {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
        auto it = script_.find({request.method, request.path});
        if (it != script_.end() && !it->second.empty()) {
            Reply reply = std::move(it->second.front());
            it->second.pop_front();
            return reply;
        }
        fallback = fallback_;
    }
    // Outside the lock: a fallback may look at the recorded requests.
    return fallback(request);
}

bool FakeServer::wait_until_stopped_for(std::chrono::milliseconds interval) {
    std::unique_lock lock(mu_);
    return stopped_cv_.wait_for(lock, interval, [this] { return stopping_; });
}

void FakeServer::wait_until_stopped() {
    std::unique_lock lock(mu_);
    stopped_cv_.wait(lock, [this] { return stopping_; });
}

int unused_port() {
    // Bind an ephemeral port and close it again: nothing listens there afterwards.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("unused_port: bind failed");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace tavolen::testing
