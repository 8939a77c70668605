#pragma once
// The repeating Monday 08:00 trigger as a systemd user timer whose service
// runs this program in its notification mode. The unit files carry only the
// executable's path and fixed texts; the notification itself is data.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::notifications {

inline constexpr std::string_view kTimerUnit = "tavolen-weekly.timer";
inline constexpr std::string_view kServiceUnit = "tavolen-weekly.service";
inline constexpr std::string_view kOnCalendar = "Mon *-*-* 08:00:00";
inline constexpr std::string_view kNotificationModeFlag = "--show-weekly-notification";

std::string timer_unit_text();
// Fails for an executable path that a unit file cannot carry.
tavolen::Result<std::string, std::string> service_unit_text(const std::filesystem::path& executable);

// $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
tavolen::Result<std::filesystem::path, std::string> user_unit_dir();

// Where the user manager keeps the timer's last run (Persistent=true):
// `data_home`/systemd/timers/stamp-tavolen-weekly.timer, `data_home` being
// the manager's $XDG_DATA_HOME (default ~/.local/share).
std::filesystem::path timer_stamp_file(const std::filesystem::path& data_home);

// Writes both unit files into `unit_dir` (created when missing), then has the
// user manager reload, enable the timer and start it, over the session bus.
// The timer is never stopped or restarted and its stamp file is left alone,
// so a rewrite neither loses a missed Monday nor brings one a second time.
tavolen::Result<void, std::string> install_weekly_timer(const std::filesystem::path& unit_dir,
                                                        const std::filesystem::path& executable);

// Undoes install_weekly_timer: has the user manager stop and disable the
// timer, deletes both unit files (and the enable link, should disabling have
// failed), then has the manager reload. The files go even when the manager
// cannot be reached; the first problem is the error. Without either unit file
// nothing was installed and the manager is not asked. `stamp_file` (when not
// empty) goes too, so a timer installed again later does not take the weeks
// in between for missed Mondays.
tavolen::Result<void, std::string> remove_weekly_timer(const std::filesystem::path& unit_dir,
                                                       const std::filesystem::path& stamp_file);

}  // namespace tavolen_lib::notifications
