#pragma once
// Where the application keeps its files.

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib {

// $XDG_DATA_HOME/com.tavolen.app, or ~/.local/share/com.tavolen.app when
// XDG_DATA_HOME is unset, empty or relative. Not created here.
tavolen::Result<std::filesystem::path, std::string> app_data_dir();

}  // namespace tavolen_lib
