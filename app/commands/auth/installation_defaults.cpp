/*
 * Reads the installation's Plaid defaults. load_installation_defaults treats a missing file as no
 * defaults, reads at most kMaxInstallationDefaultsBytes, and passes the text to
 * parse_installation_defaults. That function requires a JSON object whose two credential fields
 * are lowercase hex strings of fixed lengths. Failure messages carry the path and the field name,
 * never the values.
 */
#include "commands/auth/installation_defaults.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/bounded_read.hpp"

namespace tavolen_lib::commands::auth {
namespace {

// True only for exactly `length` characters, each in 0-9 or a-f; uppercase hex such as "A1" fails.
bool lowercase_hex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// `object` is a JSON object. Its members are looked up in the map itself: a
// json iterator may be empty, and gcc then sees a null dereference in it.
tavolen::Result<std::string, std::string> hex_field(const nlohmann::json::object_t& object, const char* key,
                                                    std::size_t length) {
    auto it = object.find(key);
    // A missing key and a non-string value both leave `text` null and take the same error.
    const auto* text = it == object.end() ? nullptr : it->second.get_ptr<const nlohmann::json::string_t*>();
    if (!text || !lowercase_hex(*text, length)) {
        return tavolen::fail(std::string("\"") + key + "\" must be " + std::to_string(length) +
                             " lowercase hexadecimal characters");
    }
    return *text;
}

}  // namespace

tavolen::Result<InstallationDefaults, std::string> parse_installation_defaults(std::string_view text) {
    // Parses without exceptions: malformed text comes back as a discarded value instead.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return tavolen::fail(std::string("not a JSON object"));
    const auto& object = json.get_ref<const nlohmann::json::object_t&>();
    auto client_id = TRY(hex_field(object, "plaid_client_id", 24));
    auto secret = TRY(hex_field(object, "plaid_secret", 30));
    return InstallationDefaults{std::move(client_id), std::move(secret)};
}

tavolen::Result<std::optional<InstallationDefaults>, std::string> load_installation_defaults(
    const std::filesystem::path& path) {
    std::error_code ec;
    // Only a clean "does not exist" means no defaults; if the check itself errs, opening and
    // reading go ahead and report the failure.
    if (!std::filesystem::exists(path, ec) && !ec) return std::optional<InstallationDefaults>{};
    const std::string where = "installation settings " + path.string() + ": ";
    std::ifstream in(path, std::ios::binary);
    if (!in) return tavolen::fail(where + "cannot be read");
    std::string text;
    if (!tavolen::read_at_most(in, kMaxInstallationDefaultsBytes, text))
        return tavolen::fail(where + "larger than " + std::to_string(kMaxInstallationDefaultsBytes) + " bytes");
    if (in.bad()) return tavolen::fail(where + "cannot be read");
    auto defaults = parse_installation_defaults(text);
    if (!defaults) return tavolen::fail(where + defaults.error());
    return std::optional<InstallationDefaults>(std::move(defaults).value());
}

}  // namespace tavolen_lib::commands::auth
