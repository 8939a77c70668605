#pragma once
// Linking institutions and synchronising them: sync_all, sync_simplefin,
// the Plaid link tokens and the token exchange with its initial sync.
// Every command runs as a task and starts its body with the session guard
// (commands/frame/guard.hpp).

#include <string_view>

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::sync {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::sync";

// Adds this area's commands to the app's command table.
void register_sync_commands(App& app);

}  // namespace tavolen_lib::commands::sync
