#pragma once
// The tray and window commands as the pages invoke them: names, argument keys
// and parameter types (lib/bridge/command_signature.hpp). Registered in
// tray_commands.cpp; `all` is what the fuzzer and the table's listing check
// read.

#include <tuple>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::commands::tray::signatures {

inline constexpr auto set_autolaunch = command_signature<bool>("set_autolaunch", "enabled");
inline constexpr auto show_main_window = command_signature<>("show_main_window");
inline constexpr auto get_autolaunch_status = command_signature<>("get_autolaunch_status");
inline constexpr auto get_widget_snapshot = command_signature<>("get_widget_snapshot");

inline constexpr std::tuple all{set_autolaunch, show_main_window, get_autolaunch_status, get_widget_snapshot};

}  // namespace tavolen_lib::commands::tray::signatures
