// The command table: every command the pages can invoke. Each area registers
// its own commands from its own file; add one line here per area.
#include "commands/auth/auth_commands.hpp"
#include "commands/data/data_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/sync/sync_commands.hpp"
#include "commands/tray/tray_commands.hpp"
#include "lib/app.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {

void register_commands(App& app) {
    commands::auth::register_auth_commands(app);
    commands::tray::register_tray_commands(app);
    commands::data::register_data_commands(app);
    commands::sync::register_sync_commands(app);
    commands::settings::register_settings_commands(app);
    register_shell_commands(app);
}

}  // namespace tavolen_lib
