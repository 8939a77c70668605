#pragma once
// Launch at login as an XDG autostart entry: the desktop session starts every
// entry of $XDG_CONFIG_HOME/autostart when the user logs in.

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib::autostart {

inline constexpr std::string_view kEntryName = "com.tavolen.app.desktop";

class LaunchAtLogin {
public:
    // Starts `executable` without arguments; the entry lives in
    // `config_dir`/autostart. Fails for a path that an Exec line cannot carry.
    static tavolen::Result<LaunchAtLogin, std::string> create(std::filesystem::path executable,
                                                                std::filesystem::path config_dir);
    // For this process: its executable and $XDG_CONFIG_HOME (default ~/.config).
    static tavolen::Result<LaunchAtLogin, std::string> for_current_process();

    tavolen::Result<void, std::string> enable() const;
    // Disabling when not enabled succeeds.
    tavolen::Result<void, std::string> disable() const;
    tavolen::Result<bool, std::string> is_enabled() const;

    const std::filesystem::path& entry_path() const { return entry_path_; }
    // The text written to the entry.
    std::string entry_text() const;

private:
    LaunchAtLogin(std::filesystem::path executable, std::filesystem::path entry_path)
        : executable_(std::move(executable)), entry_path_(std::move(entry_path)) {}

    std::filesystem::path executable_;
    std::filesystem::path entry_path_;
};

// The user's configuration folder as the XDG base directories define it.
tavolen::Result<std::filesystem::path, std::string> user_config_dir();

}  // namespace tavolen_lib::autostart
