#pragma once
// Test helpers for the updater: a throw-away minisign key pair made with the
// minisign tool, and an update server on 127.0.0.1 over HTTPS (the shared
// fake server with its test CA).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fakes/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

// Runs a program (no shell) and answers its exit status; output is discarded
// unless `out` is given.
int run_program(const std::vector<std::string>& argv, std::string* out = nullptr);

class MinisignKeys {
public:
    MinisignKeys();
    // Standard base64 of the public key file, as the build setting holds it.
    std::string public_key_base64() const;
    std::string public_key_file_text() const;
    // The .minisig text of `data`, prehashed unless `legacy`.
    std::string sign(const std::string& data, bool legacy = false) const;

private:
    TempDir dir_;
};

std::string base64(const std::string& data);

// Serves fixed bodies by path for as long as it lives, however often asked.
class UpdateServer {
public:
    UpdateServer();

    void serve(const std::string& path, std::string body, int status = 200);
    void redirect(const std::string& path, const std::string& location);
    std::string url(const std::string& path) const { return server_.base_url() + path; }
    const std::string& ca_pem() const { return server_.ca_pem(); }
    int hits(const std::string& path) const { return static_cast<int>(server_.requests_to(path).size()); }

private:
    std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, Reply>> routes_ =
        std::make_shared<std::map<std::string, Reply>>();  // guarded by *mu_
    FakeServer server_{FakeServer::Scheme::Https};
};

}  // namespace tavolen::testing
