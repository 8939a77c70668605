#pragma once
// Keeps one pending weekly notification: the stored request with the newest
// text, shown every Monday at 08:00 local time by the user timer.

#include <filesystem>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace tavolen_lib::notifications {

struct ScheduleEnvironment {
    std::filesystem::path executable;  // the running program
    std::vector<std::filesystem::path> application_dirs;
    std::filesystem::path data_dir;     // holds the request
    std::filesystem::path unit_dir;     // the user's systemd unit folder
    std::filesystem::path timer_stamp;  // the timer's last run (timer_stamp_file); empty: none to remove
};

// This process's environment, with the request kept in `data_dir`.
tavolen::Result<ScheduleEnvironment, std::string> current_schedule_environment(std::filesystem::path data_dir);

// Reports nothing: a program that is not an installed copy schedules nothing
// and logs so; any other problem is logged as a warning.
void schedule_weekly_notification(const std::string& body, const ScheduleEnvironment& environment);

// Removes the pending weekly notification: the stored request first (without
// it the timer's service shows nothing), then the user timer. Nothing pending
// is success. Logs "weekly notification cancelled" on success.
tavolen::Result<void, std::string> cancel_weekly_notification(const ScheduleEnvironment& environment);
// The same for this process: the request in `data_dir`, the timer in the
// user's unit folder, its stamp in the user's data folder.
tavolen::Result<void, std::string> cancel_weekly_notification(const std::filesystem::path& data_dir);

}  // namespace tavolen_lib::notifications
