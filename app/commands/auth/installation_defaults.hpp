#pragma once
// The installation's default Plaid credentials, copied into the keyring at
// unlock when it holds no client id. They come from a settings file of the
// system's configuration directory, never from the program itself:
//
//   /etc/tavolen/installation.json
//   {"plaid_client_id": "<24 lowercase hex>", "plaid_secret": "<30 lowercase hex>"}

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::commands::auth {

inline constexpr std::string_view kInstallationDefaultsPath = "/etc/tavolen/installation.json";
// Far above what two credentials need; a larger file is refused unread.
inline constexpr std::size_t kMaxInstallationDefaultsBytes = 64 * 1024;

struct InstallationDefaults {
    std::string plaid_client_id;
    std::string plaid_secret;
};

// The file's text; the error says what is wrong without naming the values.
tavolen::Result<InstallationDefaults, std::string> parse_installation_defaults(std::string_view text);

// None when the file does not exist; an error (never naming the values) when
// it cannot be read or its values are not of the expected form.
tavolen::Result<std::optional<InstallationDefaults>, std::string> load_installation_defaults(
    const std::filesystem::path& path);

}  // namespace tavolen_lib::commands::auth
