/*
 * Creates, removes and checks a per-user XDG autostart entry that starts one absolute executable
 * path. create checks the path once, so entry_text can put it in the Exec line without checking it
 * again, and fixes where the entry will live. for_current_process fills create from this process
 * and user_config_dir. enable writes entry_text's output with GLib's replace-by-rename, disable
 * deletes the file, and is_enabled only asks whether a regular file is at that path, without
 * reading it.
 */
#include "platform/autostart/launch_at_login.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "platform/glib_owned.hpp"
#include "platform/process/current_executable.hpp"

namespace tavolen_lib::autostart {
namespace {

// Bytes are compared as unsigned, so anything from 0x80 up is not a control character here and is
// left to the UTF-8 check in create. NUL counts, since 0 is below 0x20.
bool has_control_character(std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// One argument of an Exec line: always quoted, with the characters that are
// special inside quotes escaped, and '%' doubled so it is no field code.
std::string quote_exec_argument(std::string_view argument) {
    // For example /opt/50%$x becomes "/opt/50%%\$x" with the surrounding quotes. GKeyFile escapes
    // that backslash once more when the value is stored.
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

tavolen::Result<std::filesystem::path, std::string> user_config_dir() {
    // Read directly rather than through GLib, which remembers the first answer.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
    // Only absolute values count: an empty or relative XDG_CONFIG_HOME falls through to
    // $HOME/.config, and a relative HOME is treated as missing.
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return tavolen::fail(std::string("cannot find the configuration folder: HOME is not set"));
    return std::filesystem::path(home) / ".config";
}

tavolen::Result<LaunchAtLogin, std::string> LaunchAtLogin::create(std::filesystem::path executable,
                                                                    std::filesystem::path config_dir) {
    // The path goes into Exec as it stands, so it must not depend on the directory the session
    // starts it from.
    if (!executable.is_absolute())
        return tavolen::fail("launch at login needs an absolute path: " + executable.string());
    // With length -1 the UTF-8 check stops at the first NUL, but an embedded NUL is already
    // refused by has_control_character.
    if (has_control_character(executable.string()) || !g_utf8_validate(executable.c_str(), -1, nullptr)) {
        return tavolen::fail(std::string("launch at login cannot start an executable whose path has control characters "
                                         "or is not UTF-8"));
    }
    // Only the path is fixed here; nothing on disk is touched until enable.
    auto entry = std::move(config_dir) / "autostart" / kEntryName;
    return LaunchAtLogin(std::move(executable), std::move(entry));
}

tavolen::Result<LaunchAtLogin, std::string> LaunchAtLogin::for_current_process() {
    auto executable = TRY(process::current_executable());
    auto config = TRY(user_config_dir());
    return create(std::move(executable), std::move(config));
}

std::string LaunchAtLogin::entry_text() const {
    glib::KeyFile owned(g_key_file_new());
    GKeyFile* file = owned.get();
    const char* group = "Desktop Entry";
    g_key_file_set_string(file, group, "Type", "Application");
    g_key_file_set_string(file, group, "Version", "1.0");
    g_key_file_set_string(file, group, "Name", "Tavolen");
    g_key_file_set_string(file, group, "Comment", "Tavolen Desktop App");
    g_key_file_set_string(file, group, "Exec", quote_exec_argument(executable_.string()).c_str());
    g_key_file_set_boolean(file, group, "Terminal", FALSE);
    g_key_file_set_boolean(file, group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    // The returned length bounds the copy, and glib::String frees GLib's buffer when data leaves
    // scope.
    glib::String data(g_key_file_to_data(file, &length, nullptr));
    return std::string(data.get(), length);
}

tavolen::Result<void, std::string> LaunchAtLogin::enable() const {
    auto dir = entry_path_.parent_path();
    // Mode 0700 applies only to folders this call creates. errno is read straight after the
    // failure, before another call can change it.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        return tavolen::fail("failed to create " + dir.string() + ": " + g_strerror(errno));
    }
    std::string text = entry_text();
    glib::Error error;
    // Written to a temporary file and renamed, so a session never reads half an entry.
    if (!g_file_set_contents_full(entry_path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, glib::out(error))) {
        // GLib sets error only when the call fails, so it is dereferenced only in this branch.
        return tavolen::fail("failed to enable launch at login: " + std::string(error->message));
    }
    return {};
}

tavolen::Result<void, std::string> LaunchAtLogin::disable() const {
    std::error_code ec;
    // remove reports an absent file as false with no error, so ec is set only by real failures
    // such as denied permission.
    std::filesystem::remove(entry_path_, ec);
    if (ec) return tavolen::fail("failed to disable launch at login: " + ec.message());
    return {};
}

tavolen::Result<bool, std::string> LaunchAtLogin::is_enabled() const {
    std::error_code ec;
    bool present = std::filesystem::is_regular_file(entry_path_, ec);
    // A missing file, or a non-directory partway along the path, just means there is no entry and
    // answers false. A directory or another non-regular file at the path also answers false.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        return tavolen::fail("failed to read launch at login: " + ec.message());
    }
    return present;
}

}  // namespace tavolen_lib::autostart
