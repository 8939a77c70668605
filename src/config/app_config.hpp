#pragma once
// Configuration record from which the encrypted store is opened. The desktop
// application reads database_path and database_key and nothing else (the
// store is opened from them); host, signing_secret, log_level and
// plaid_environment are filled with fixed values the program does not read.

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

    // An in-memory store with a fixed key, for tests.
    static AppConfig test_default();
    // test_default() with the store at `database_path` under `database_key`,
    // an empty signing secret and log level "info".
    static AppConfig desktop_default(std::string database_path, SecretBuffer database_key);
};

}  // namespace tavolen
