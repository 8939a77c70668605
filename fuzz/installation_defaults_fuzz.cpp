// The installation defaults reader over arbitrary bytes: two credentials of
// the expected form, or an error that never repeats what the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/auth/installation_defaults.hpp"

using namespace tavolen_lib::commands::auth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto defaults = parse_installation_defaults(text);
    if (defaults) {
        if (defaults->plaid_client_id.size() != 24 || defaults->plaid_secret.size() != 30) std::abort();
        return 0;
    }
    // The error texts are fixed; none carries a value of the file.
    const std::string& error = defaults.error();
    if (error != "not a JSON object" && error != "\"plaid_client_id\" must be 24 lowercase hexadecimal characters" &&
        error != "\"plaid_secret\" must be 30 lowercase hexadecimal characters")
        std::abort();
    return 0;
}
