#include "lib/config/paths.hpp"

#include <cstdlib>

#include "lib/config/shell_config.hpp"

namespace tavolen_lib {

tavolen::Result<std::filesystem::path, std::string> app_data_dir() {
    // Read the environment each time (not GLib's cached copy): tests point
    // XDG_DATA_HOME at a fresh directory per run.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !std::filesystem::path(home).is_absolute())
        return tavolen::fail(std::string("neither XDG_DATA_HOME nor HOME is set to an absolute path"));
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

}  // namespace tavolen_lib
