#pragma once
// The shell's plugin operations and its own commands as the pages invoke
// them: names, argument keys and parameter types
// (lib/bridge/command_signature.hpp). Registered in plugins.cpp,
// system_plugins.cpp and shell_commands.cpp; `all` is what the fuzzer and the
// table's listing check read.

#include <optional>
#include <string>
#include <tuple>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::plugins::signatures {

inline constexpr auto open_url =
    command_signature<std::string, std::optional<std::string>>("plugin:opener|open_url", "url", "with");
inline constexpr auto page_loaded = command_signature<std::optional<std::string>>("plugin:app|page_loaded", "path");
inline constexpr auto autostart_enable = command_signature<>("plugin:autostart|enable");
inline constexpr auto autostart_disable = command_signature<>("plugin:autostart|disable");
inline constexpr auto autostart_is_enabled = command_signature<>("plugin:autostart|is_enabled");
inline constexpr auto updater_check = command_signature<>("plugin:updater|check");
inline constexpr auto updater_download_and_install = command_signature<>("plugin:updater|download_and_install");
inline constexpr auto process_restart = command_signature<>("plugin:process|restart");

inline constexpr std::tuple all{open_url,
                                page_loaded,
                                autostart_enable,
                                autostart_disable,
                                autostart_is_enabled,
                                updater_check,
                                updater_download_and_install,
                                process_restart};

}  // namespace tavolen_lib::plugins::signatures
