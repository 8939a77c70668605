// Registrations that must not compile, each built by its own CTest test that
// passes only on the compiler's refusal (tests/shell/CMakeLists.txt): a
// handler whose parameters differ from its command's declared types, and a
// declaration with a key too few.
#include <cstdint>
#include <string>

#include "lib/bridge/command_table.hpp"

namespace tavolen_lib {

#if TAVOLEN_MISMATCH_PARAMETER_TYPE
inline constexpr auto get_transaction = command_signature<std::string>("get_transaction", "id");

void register_mismatched(CommandTable& table) {
    table.add_async(get_transaction, [](App&, std::int64_t id) { return id; });
}
#endif

#if TAVOLEN_MISMATCH_KEY_COUNT
inline constexpr auto get_recurring = command_signature<std::string, bool>("get_recurring", "accountId");
#endif

}  // namespace tavolen_lib
