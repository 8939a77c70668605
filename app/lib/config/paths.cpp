/*
 * Finds the application's data and cache folders from the XDG variables or from HOME, reading the
 * environment on every call, and makes both folders private. Creation goes data first, then cache,
 * and stops at the first failure, with a text that names the folder.
 */
#include "lib/config/paths.hpp"

#include <cstdlib>

#include "common/private_directory.hpp"
#include "lib/config/shell_config.hpp"

namespace tavolen_lib {
namespace {

tavolen::Result<std::filesystem::path, std::string> xdg_folder(const char* variable, const char* under_home) {
    // TRY hands back the base folder's failure unchanged; on success the identifier is appended,
    // so /home/u/.local/share becomes /home/u/.local/share/com.tavolen.app.
    return TRY(xdg_base_dir(variable, under_home)) / kAppIdentifier;
}

tavolen::Result<void, std::string> make_private(const char* what, const std::filesystem::path& dir) {
    auto made = tavolen::make_private_directory(dir);
    if (made) return {};
    const auto& error = made.error();
    // Only a creation failure names the path; any other kind is reported as an unsafe folder,
    // using the error's own text.
    if (error.kind == tavolen::PrivateDirectoryError::Kind::CannotCreate)
        return tavolen::fail("Failed to create the " + std::string(what) + " directory " + dir.string() + ": " +
                             error.text);
    return tavolen::fail("Unsafe " + std::string(what) + " directory: " + error.text);
}

}  // namespace

// Read the environment each time (not GLib's cached copy): tests point the
// XDG folders at a fresh directory per run.
tavolen::Result<std::filesystem::path, std::string> xdg_base_dir(const char* variable, const char* under_home) {
    const char* xdg = std::getenv(variable);
    // An empty or relative value is ignored rather than failing, so the HOME fallback applies.
    if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute())
        return tavolen::fail(std::string("neither ") + variable + " nor HOME is set to an absolute path");
    return std::filesystem::path(home) / under_home;
}

tavolen::Result<std::filesystem::path, std::string> app_data_dir() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

tavolen::Result<std::filesystem::path, std::string> app_cache_dir() { return xdg_folder("XDG_CACHE_HOME", ".cache"); }

tavolen::Result<AppFolders, std::string> make_app_folders_private() {
    // Both paths resolve before anything is created, so without an absolute HOME neither folder is
    // made.
    AppFolders folders{TRY(app_data_dir()), TRY(app_cache_dir())};
    TRY(make_private("data", folders.data));
    TRY(make_private("cache", folders.cache));
    return folders;
}

}  // namespace tavolen_lib
