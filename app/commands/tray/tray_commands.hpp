#pragma once
// The tray and window commands: launch at login, the dashboard window and
// the popover's summary. None needs an unlocked session.

#include <string_view>

#include "error/command_error.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::tray {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::tray";

void register_tray_commands(App& app);

CommandResult<void> set_autolaunch(App& app, bool enabled);
CommandResult<bool> get_autolaunch_status(App& app);
CommandResult<void> show_main_window(App& app);
CommandResult<Json> get_widget_snapshot(App& app);

}  // namespace tavolen_lib::commands::tray
