#pragma once
// Restarting the application, as the pages do after installing an update.

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib::process {

// Replaces this process with a fresh start of `executable`, without
// arguments, so that a deep link that started this process is not replayed.
// Returns only when the new program cannot be started.
tavolen::Result<void, std::string> restart_as(const std::filesystem::path& executable);

// restart_as() the executable this process was started from.
tavolen::Result<void, std::string> restart();

}  // namespace tavolen_lib::process
