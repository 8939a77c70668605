#pragma once
// Test helpers for the updater: a throw-away minisign key pair made with the
// minisign tool, and an HTTPS server on 127.0.0.1 whose certificate comes
// from a test CA made with openssl.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace httplib {
class SSLServer;
}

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

class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();

    // Serves `body` with `status` at `path` from now on.
    void serve(const std::string& path, std::string body, int status = 200);
    // Redirects `path` to `location`.
    void redirect(const std::string& path, const std::string& location);
    std::string url(const std::string& path) const;
    const std::filesystem::path& ca_file() const { return ca_file_; }
    int hits(const std::string& path) const;

private:
    struct Route {
        int status = 200;
        std::string body;
        std::string location;
    };

    TempDir dir_;
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, Route> routes_;  // guarded by mu_
    std::map<std::string, int> hits_;      // guarded by mu_
};

}  // namespace tavolen::testing
