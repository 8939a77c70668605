/*
 * Builds a ScheduleEnvironment for the running process and uses it to schedule or cancel the
 * weekly notification. The overloads that take an environment do the work, and the others build
 * one first. Scheduling happens only for an installed copy, and it stores the request before
 * installing the user timer. Cancelling removes the request and then the timer.
 */
#include "notifications/schedule.hpp"

#include <cstdint>

#include "log/log.hpp"
#include "notifications/installed_copy.hpp"
#include "notifications/notification_request.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/user_timer.hpp"
#include "platform/process/current_executable.hpp"

namespace tavolen_lib::notifications {
namespace log = tavolen::log;
namespace {

// Without a data folder there is no stamp to find, and none is removed.
std::filesystem::path current_timer_stamp() {
    auto data_home = user_data_home();
    return data_home ? timer_stamp_file(*data_home) : std::filesystem::path();
}

}  // namespace

tavolen::Result<ScheduleEnvironment, std::string> current_schedule_environment(std::filesystem::path data_dir) {
    ScheduleEnvironment environment;
    // TRY returns early with the error, so if the executable or the unit folder cannot be found,
    // no environment is produced.
    environment.executable = TRY(process::current_executable());
    environment.application_dirs = application_dirs();
    environment.data_dir = std::move(data_dir);
    environment.unit_dir = TRY(user_unit_dir());
    // An empty stamp path means remove_weekly_timer has no stamp file to delete.
    environment.timer_stamp = current_timer_stamp();
    return environment;
}

void schedule_weekly_notification(const std::string& body, const ScheduleEnvironment& environment) {
    // The executable is checked against the application directories, so a build run from elsewhere
    // writes no request and no unit files.
    if (!is_installed_copy(environment.executable, environment.application_dirs)) {
        log::info(kLogTarget, "schedule_weekly_notification: skipped (no app bundle — dev build)");
        return;
    }
    // The new request replaces the pending one whole.
    if (auto stored = store_request(environment.data_dir, weekly_request(body)); !stored) {
        log::warn(kLogTarget, "schedule_weekly_notification: failed to store the request", {{"error", stored.error()}});
        return;
    }
    if (auto timer = install_weekly_timer(environment.unit_dir, environment.executable); !timer) {
        log::warn(kLogTarget, "schedule_weekly_notification: failed to install the timer", {{"error", timer.error()}});
        return;
    }
    log::info(kLogTarget, "Monday 8am notification scheduled",
              {{"id", kWeeklyIdentifier}, {"weekday", std::int32_t{2}}, {"hour", std::int32_t{8}}});
}

tavolen::Result<void, std::string> cancel_weekly_notification(const ScheduleEnvironment& environment) {
    auto request = remove_request(environment.data_dir);
    // The timer goes even when the request could not be removed.
    auto timer = remove_weekly_timer(environment.unit_dir, environment.timer_stamp);
    // Both removals have already been attempted; the request's error is reported ahead of the
    // timer's.
    if (!request) return request;
    if (!timer) return timer;
    log::info(kLogTarget, "weekly notification cancelled", {{"id", kWeeklyIdentifier}});
    return {};
}

tavolen::Result<void, std::string> cancel_weekly_notification(const std::filesystem::path& data_dir) {
    // executable and application_dirs stay empty because cancelling uses only the data, unit and
    // stamp paths.
    ScheduleEnvironment environment;
    environment.data_dir = data_dir;
    environment.unit_dir = TRY(user_unit_dir());
    environment.timer_stamp = current_timer_stamp();
    return cancel_weekly_notification(environment);
}

}  // namespace tavolen_lib::notifications
