#pragma once
// Settings that only the test driver can give (its command-line options). The
// shipped program never fills them, so nothing in it can reach a fake.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tavolen_lib {

struct DriverOptions {
    std::optional<std::string> plaid_base_url;               // --plaid-base-url URL
    std::optional<std::filesystem::path> plaid_ca_file;      // --plaid-ca-file FILE
    std::optional<std::string> simplefin_base_url;           // --simplefin-base-url URL
    std::optional<std::filesystem::path> simplefin_ca_file;  // --simplefin-ca-file FILE
    std::optional<std::filesystem::path> installation_defaults;  // --installation-defaults FILE
    std::optional<std::string> auth;                         // --auth JSON (scripted authenticator)
    std::optional<std::string> clock_start;                  // --clock-start RFC3339 (the core's "now")
    std::optional<std::chrono::milliseconds> request_timeout;  // --request-timeout-ms N (both service clients)
};

}  // namespace tavolen_lib
