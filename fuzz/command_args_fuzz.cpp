// Arbitrary JSON as the argument object of every command the table declares,
// run without a session: each decoding succeeds or names the key it failed on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command_signatures.hpp"

using tavolen_lib::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return 0;
    for (const auto& signature : tavolen_fuzz::command_signatures()) {
        auto failure = signature.decode(signature, args);
        if (!failure) continue;
        if (!tavolen_fuzz::well_formed_failure(signature, *failure)) std::abort();
    }
    for (const auto& value : args) (void)tavolen_lib::args::describe_value(value);
    return 0;
}
