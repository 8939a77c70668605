#pragma once
// The repeating weekly notification as data: what the timer's service shows.
// It lives in the application data directory, readable by the user only, so
// that nothing of the summary's text goes into a unit file or a command line.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::notifications {

inline constexpr std::string_view kWeeklyIdentifier = "tavolen-weekly";
inline constexpr std::string_view kWeeklyTitle = "Tavolen Weekly Summary";
inline constexpr std::string_view kRequestFileName = "weekly_notification.json";
// A summary's notification text is a few lines; a larger file is refused unread.
inline constexpr std::size_t kMaxRequestFileBytes = 1024 * 1024;

struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
};

NotificationRequest weekly_request(std::string body);

std::filesystem::path request_path(const std::filesystem::path& data_dir);
// Replaces the stored request whole.
tavolen::Result<void, std::string> store_request(const std::filesystem::path& data_dir,
                                                 const NotificationRequest& request);
// The stored file's text.
tavolen::Result<NotificationRequest, std::string> parse_request(std::string_view text);
tavolen::Result<NotificationRequest, std::string> load_request(const std::filesystem::path& data_dir);
// Deletes the stored request; none stored is success.
tavolen::Result<void, std::string> remove_request(const std::filesystem::path& data_dir);

}  // namespace tavolen_lib::notifications
