#pragma once
// Whether this process runs an installed copy of the application: one that an
// installed desktop entry com.tavolen.app.desktop starts. A build tree's or a
// test's executable is not one, and schedules no notification.

#include <filesystem>
#include <optional>
#include <vector>

namespace tavolen_lib::notifications {

// $XDG_DATA_HOME, or ~/.local/share when it is unset or relative; none
// without an absolute HOME either. Read at every call.
std::optional<std::filesystem::path> user_data_home();

// The application directories searched, in order: $XDG_DATA_HOME (default
// ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
// each with "applications" appended. Read at every call.
std::vector<std::filesystem::path> application_dirs();

// The executable that the first com.tavolen.app.desktop found in `dirs`
// starts, resolved to a real path; none when there is no such entry.
std::optional<std::filesystem::path> installed_executable(const std::vector<std::filesystem::path>& dirs);

// True when `executable` is what the installed desktop entry starts.
bool is_installed_copy(const std::filesystem::path& executable, const std::vector<std::filesystem::path>& dirs);

}  // namespace tavolen_lib::notifications
