#include "commands/auth/installation_defaults.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace tavolen_lib::auth {
namespace {

bool lowercase_hex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

tavolen::Result<std::string, std::string> hex_field(const nlohmann::json& json, const char* key, std::size_t length) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string() || !lowercase_hex(it->get<std::string>(), length)) {
        return tavolen::fail(std::string("\"") + key + "\" must be " + std::to_string(length) +
                             " lowercase hexadecimal characters");
    }
    return it->get<std::string>();
}

}  // namespace

tavolen::Result<std::optional<InstallationDefaults>, std::string> load_installation_defaults(
    const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::optional<InstallationDefaults>{};
    const std::string where = "installation settings " + path.string() + ": ";
    std::ifstream in(path, std::ios::binary);
    if (!in) return tavolen::fail(where + "cannot be read");
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto json = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return tavolen::fail(where + "not a JSON object");
    auto client_id = hex_field(json, "plaid_client_id", 24);
    if (!client_id) return tavolen::fail(where + client_id.error());
    auto secret = hex_field(json, "plaid_secret", 30);
    if (!secret) return tavolen::fail(where + secret.error());
    return std::optional<InstallationDefaults>(InstallationDefaults{*client_id, *secret});
}

}  // namespace tavolen_lib::auth
