#pragma once
// The program's notification mode, run by the weekly timer's service: show the
// stored request through the freedesktop Notifications service and exit.

#include <filesystem>
#include <string>

#include "error/result.hpp"
#include "notifications/notification_request.hpp"

namespace tavolen_lib::notifications {

// Notifications servers may read the body as markup: its text is escaped so
// that it always shows as written.
std::string escape_body_markup(const std::string& body);

// Sends the request to org.freedesktop.Notifications on the session bus and
// answers the server's notification id.
tavolen::Result<unsigned, std::string> show_notification(const NotificationRequest& request);

// The whole mode: loads the request from `data_dir` and shows it. Answers the
// process exit status; problems are logged.
int run_notification_mode(const std::filesystem::path& data_dir);

}  // namespace tavolen_lib::notifications
