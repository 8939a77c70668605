#pragma once
// Where the application keeps its files.

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen_lib {

// $XDG_DATA_HOME/com.tavolen.app, or ~/.local/share/com.tavolen.app when
// XDG_DATA_HOME is unset, empty or relative. Not created here.
tavolen::Result<std::filesystem::path, std::string> app_data_dir();

// An XDG base folder: $`variable` when it is an absolute path, else
// $HOME/`under_home` ("XDG_DATA_HOME", ".local/share"); fails without an
// absolute HOME. Read at every call.
tavolen::Result<std::filesystem::path, std::string> xdg_base_dir(const char* variable, const char* under_home);

// $XDG_CACHE_HOME/com.tavolen.app, or ~/.cache/com.tavolen.app, by the same
// rules: WebKit's caches. Not created here.
tavolen::Result<std::filesystem::path, std::string> app_cache_dir();

struct AppFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// Creates the data and the cache folder, or makes them if they exist, user-only
// (0700) with the store's own rule (common/private_directory.hpp), so that
// nothing WebKit or the store writes there can be listed by another user.
// Fails, naming the folder, for one another user owns or a symbolic link.
tavolen::Result<AppFolders, std::string> make_app_folders_private();

}  // namespace tavolen_lib
