#include "commands/settings/settings_commands.hpp"

#include "lib/app.hpp"

namespace tavolen_lib::commands::settings {

void register_settings_commands([[maybe_unused]] App& app) {
    [[maybe_unused]] auto& table = app.commands();
}

}  // namespace tavolen_lib::commands::settings
