#pragma once
// Configuration record from which the encrypted store is opened. The desktop
// application reads only database_path and database_key; the other fields
// belong to a server side of the core and keep their defaults here.

#include <cstdint>
#include <optional>
#include <string>

#include "common/secret_buffer.hpp"

namespace tavolen {

struct AppConfig {
    std::string host;
    std::string database_path;
    SecretBuffer database_key;
    std::string signing_secret;
    std::string log_level;
    std::string plaid_environment;
    // Optional server-side settings; nothing in the desktop application sets them.
    std::optional<std::string> public_base_url;
    std::optional<std::string> cors_origin;
    std::optional<std::uint32_t> max_connections;
    bool require_invites = false;

    static AppConfig test_default();
    static AppConfig desktop_default(std::string database_path, SecretBuffer database_key);
};

}  // namespace tavolen
