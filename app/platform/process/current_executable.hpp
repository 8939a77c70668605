#pragma once
// Where the running program's executable lives.

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib::process {

// The path of this process's executable, read once from /proc/self/exe and
// remembered: once an update has replaced the file, the link would name the
// old, deleted one. Call it early (start-up does) so the first read is taken
// before anything can replace the file.
tavolen::Result<std::filesystem::path, std::string> current_executable();

}  // namespace tavolen_lib::process
