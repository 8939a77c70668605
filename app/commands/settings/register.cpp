/*
 * Registers the settings area's commands by calling the removal and re-auth registration
 * functions, in that order.
 */
#include "commands/settings/settings_commands.hpp"
#include "commands/settings/reauth.hpp"

#include "commands/settings/removal_commands.hpp"
#include "lib/app.hpp"

namespace tavolen_lib::commands::settings {

void register_settings_commands([[maybe_unused]] App& app) {
    [[maybe_unused]] auto& table = app.commands();
    register_removal_commands(app);
    register_reauth_command(app);
}

}  // namespace tavolen_lib::commands::settings
