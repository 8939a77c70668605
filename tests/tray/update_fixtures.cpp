#include "update_fixtures.hpp"

#include <glib.h>
#include <httplib.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavolen::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void must_run(const std::vector<std::string>& argv) {
    // Any non-zero status throws, including the -1 from a failed spawn. The message names argv[0]
    // and argv[1], so argv needs at least two elements.
    if (run_program(argv) != 0) throw std::runtime_error("test helper failed: " + argv[0] + " " + argv[1]);
}

}  // namespace

int run_program(const std::vector<std::string>& argv, std::string* out) {
    std::vector<gchar*> args;
    // g_spawn_sync takes a NULL-terminated array of non-const pointers, so the string buffers are
    // cast and a nullptr closes the list.
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    gchar* captured = nullptr;
    gint status = 0;
    // Stderr is always discarded; stdout is discarded unless it is being captured into out.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL |
                                          (out ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
    bool ok = g_spawn_sync(nullptr, args.data(), nullptr, flags, nullptr, nullptr, out ? &captured : nullptr, nullptr,
                           &status, nullptr);
    if (out) *out = captured ? captured : "";
    g_free(captured);
    if (!ok) return -1;
    // A spawn failure and a child ended by a signal both give -1; otherwise the child's exit code
    // is returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64(const std::string& data) {
    // The encoded length counts a NUL terminator, so 3 input bytes give 4 characters plus 1, and
    // the resize below leaves the 4.
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

MinisignKeys::MinisignKeys() {
    // -W creates the secret key without a password, so sign never waits for one.
    must_run({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
}

std::string MinisignKeys::public_key_file_text() const { return read_file(dir_ / "key.pub"); }

std::string MinisignKeys::public_key_base64() const { return base64(public_key_file_text()); }

std::string MinisignKeys::sign(const std::string& data, bool legacy) const {
    auto file = dir_ / "payload";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                     "-x", (dir_ / "payload.minisig").string(), "-t", "tavolen test package"};
    // -t sets the trusted comment, and -l asks for a legacy signature instead of a prehashed one.
    if (legacy) argv.push_back("-l");
    must_run(argv);
    return read_file(dir_ / "payload.minisig");
}

HttpsServer::HttpsServer() {
    auto p = [&](const char* name) { return (dir_ / name).string(); };
    std::ofstream(dir_ / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    must_run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
              p("ca.key"), "-out", p("ca.crt"), "-subj", "/CN=Tavolen Test CA", "-days", "2", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    must_run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
              p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"});
    must_run({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.crt"), "-CAkey", p("ca.key"),
              "-CAcreateserial", "-out", p("server.crt"), "-days", "2", "-extfile", p("server.ext")});
    ca_file_ = dir_ / "ca.crt";

    server_ = std::make_unique<httplib::SSLServer>(p("server.crt").c_str(), p("server.key").c_str());
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        // The hit is counted before the route lookup, so requests for unknown paths are counted
        // too.
        ++hits_[req.path];
        auto it = routes_.find(req.path);
        if (it == routes_.end()) {
            res.status = 404;
            return;
        }
        res.status = it->second.status;
        // Only routes made by redirect carry a location.
        if (!it->second.location.empty()) res.set_header("Location", it->second.location);
        res.set_content(it->second.body, "application/octet-stream");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the test HTTPS server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HttpsServer::~HttpsServer() {
    // The listener is stopped before the join; otherwise the join would wait on a thread that is
    // still serving.
    server_->stop();
    thread_.join();
}

void HttpsServer::serve(const std::string& path, std::string body, int status) {
    std::lock_guard lock(mu_);
    // A later serve or redirect for the same path replaces this route.
    routes_[path] = Route{status, std::move(body), ""};
}

void HttpsServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(mu_);
    routes_[path] = Route{302, "", location};
}

std::string HttpsServer::url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

int HttpsServer::hits(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

}  // namespace tavolen::testing
