/*
 * Decides whether the running executable is the one the desktop entry starts. It builds the XDG
 * application directories and takes the first com.tavolen.app.desktop found in them. It reads that
 * entry's Exec line, looks a bare program name up in PATH, and compares the real paths of both
 * executables.
 */
#include "notifications/installed_copy.hpp"

#include <glib.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

#include "lib/config/paths.hpp"
#include "platform/autostart/launch_at_login.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::notifications {
namespace {

// list is used unless it is null or empty, and only then the fallback. It is split at ':' and
// relative or empty items are skipped, so "data:/opt/share" adds only /opt/share/applications.
void split_into(std::vector<std::filesystem::path>& out, const char* list, const char* fallback) {
    std::stringstream items(list && *list ? list : fallback);
    std::string item;
    while (std::getline(items, item, ':'))
        if (!item.empty() && item.front() == '/') out.push_back(std::filesystem::path(item) / "applications");
}

// The first word of Exec, after shell-style parsing, is the program; the arguments and field codes
// after it are ignored. A file that cannot be loaded, has no Exec or an empty one, or fails to
// parse gives none.
std::optional<std::filesystem::path> exec_program(const std::filesystem::path& entry) {
    glib::KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    glib::String exec(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
    gint argc = 0;
    glib::Strv argv;
    if (!exec || !g_shell_parse_argv(exec.get(), &argc, glib::out(argv), nullptr) || argc <= 0) return std::nullopt;
    std::string first = argv.get()[0];
    // A bare name is looked up in PATH; if it is not found, first becomes empty and none is
    // returned.
    if (!first.empty() && first.front() != '/') {
        glib::String found(g_find_program_in_path(first.c_str()));
        first = found ? found.get() : "";
    }
    if (first.empty()) return std::nullopt;
    return std::filesystem::path(first);
}

}  // namespace

std::optional<std::filesystem::path> user_data_home() {
    auto data_home = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (!data_home) return std::nullopt;
    return std::move(data_home).value();
}

std::vector<std::filesystem::path> application_dirs() {
    std::vector<std::filesystem::path> dirs;
    if (auto data_home = user_data_home()) dirs.push_back(*data_home / "applications");
    split_into(dirs, std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
    return dirs;
}

std::optional<std::filesystem::path> installed_executable(const std::vector<std::filesystem::path>& dirs) {
    for (const auto& dir : dirs) {
        const auto entry = dir / autostart::kEntryName;
        std::error_code ec;
        // The error_code form does not throw: a missing or unreadable entry only moves the search
        // to the next directory.
        if (!std::filesystem::is_regular_file(entry, ec)) continue;
        // The first entry found is the one the desktop uses, even if broken.
        auto program = exec_program(entry);
        if (!program) return std::nullopt;
        // canonical resolves symlinks and fails when the program does not exist, so a dangling
        // Exec gives none.
        auto real = std::filesystem::canonical(*program, ec);
        if (ec) return std::nullopt;
        return real;
    }
    return std::nullopt;
}

bool is_installed_copy(const std::filesystem::path& executable, const std::vector<std::filesystem::path>& dirs) {
    auto installed = installed_executable(dirs);
    if (!installed) return false;
    std::error_code ec;
    auto real = std::filesystem::canonical(executable, ec);
    // Both sides are canonical, so reaching the installed executable through a symlink still
    // matches; an executable that cannot be resolved counts as not installed.
    return !ec && real == *installed;
}

}  // namespace tavolen_lib::notifications
