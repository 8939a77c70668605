#pragma once
// Installing an update: the new executable replaces the running one in one
// rename, so the file is always either the old or the new program.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::updater {

inline constexpr std::string_view kPackageManagedText =
    "This copy of Tavolen is managed by the system's package manager: updates come from the package manager.";

// Succeeds only for a regular file that the user owns, outside the folders
// the package manager owns; otherwise answers kPackageManagedText.
tavolen::Result<void, std::string> check_replaceable(const std::filesystem::path& executable);

// Writes `bytes` beside `executable` with its permissions and renames the
// copy over it. Nothing changes when any step fails.
tavolen::Result<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                      std::span<const unsigned char> bytes);

}  // namespace tavolen_lib::updater
