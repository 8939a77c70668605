/*
 * Builds fixed configurations; desktop_default starts from the test values and replaces the path,
 * key, signing secret and log level.
 */
#include "config/app_config.hpp"

namespace tavolen {

AppConfig AppConfig::test_default() {
    AppConfig config;
    config.host = "127.0.0.1";
    config.database_path = ":memory:";
    config.database_key = "test-key";
    config.signing_secret = "test-signing-secret-0123456789abc";
    config.log_level = "warn";
    config.plaid_environment = "sandbox";
    return config;
}

AppConfig AppConfig::desktop_default(std::string database_path, SecretBuffer database_key) {
    AppConfig config = test_default();
    config.database_path = std::move(database_path);
    // Move assignment wipes the fixed test key before taking the caller's buffer, which is left
    // empty.
    config.database_key = std::move(database_key);
    config.signing_secret.clear();
    config.log_level = "info";
    return config;
}

}  // namespace tavolen
