#pragma once
// Linked institutions and data removal: get_plaid_items, unlink_account,
// confirm_item_reauth, wipe_all_data.
// Every command runs as a task and starts its body with the session guard
// (commands/frame/guard.hpp).

#include <string_view>

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::settings {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::settings";

// Adds this area's commands to the app's command table.
void register_settings_commands(App& app);

}  // namespace tavolen_lib::commands::settings
