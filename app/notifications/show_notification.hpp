#pragma once
// The program's notification mode, run by the weekly timer's service: show the
// stored request through the freedesktop Notifications service and exit.

#include <chrono>
#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "notifications/notification_request.hpp"

namespace tavolen_lib::notifications {

// Notifications servers may read the body as markup: its text is escaped so
// that it always shows as written.
std::string escape_body_markup(const std::string& body);

// How long the mode waits for a notifications server. A Monday missed while
// the session was not running comes as soon as the user manager starts, which
// is before the desktop (GNOME Shell, Plasma) owns the server's name.
inline constexpr std::chrono::milliseconds kServerWait = std::chrono::minutes(5);

// Sends the request to org.freedesktop.Notifications on the session bus and
// answers the server's notification id. Waits up to `server_wait` for the
// name to have an owner (the bus starts an activatable server at once).
tavolen::Result<unsigned, std::string> show_notification(const NotificationRequest& request,
                                                         std::chrono::milliseconds server_wait = kServerWait);

// The whole mode: loads the request from `data_dir` and shows it. Answers the
// process exit status; problems are logged.
int run_notification_mode(const std::filesystem::path& data_dir, std::chrono::milliseconds server_wait = kServerWait);

}  // namespace tavolen_lib::notifications
