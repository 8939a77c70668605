#include "notifications/user_timer.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "notifications/private_file.hpp"
#include "platform/autostart/launch_at_login.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::notifications {
namespace {

// One word of an ExecStart line: quoted, with systemd's specifiers and
// variable expansion neutralised.
tavolen::Result<std::string, std::string> quote_exec_word(std::string_view word) {
    std::string out = "\"";
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return tavolen::fail(std::string("the executable path has a control character"));
        if (ch == '"' || ch == '\\') out.push_back('\\');
        if (ch == '%') out.push_back('%');
        if (ch == '$') out.push_back('$');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// `tolerated`: a D-Bus error name that counts as success.
tavolen::Result<void, std::string> call_manager(GDBusConnection* bus, const char* method, GVariant* args,
                                                const char* tolerated = nullptr) {
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                                    "org.freedesktop.systemd1.Manager", method, args, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, glib::out(error)));
    if (reply) return {};
    if (tolerated && error) {
        glib::String name(g_dbus_error_get_remote_error(error.get()));
        if (name && std::string_view(name.get()) == tolerated) return {};
    }
    return tavolen::fail(std::string("systemd user manager ") + method +
                         " failed: " + (error ? error->message : "unknown error"));
}

using BusPtr = glib::Owned<GDBusConnection>;

tavolen::Result<BusPtr, std::string> session_bus() {
    glib::Error error;
    BusPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return tavolen::fail(std::string("no session bus: ") + (error ? error->message : "unknown error"));
    return bus;
}

// An empty path names nothing; a missing file is already gone.
tavolen::Result<void, std::string> remove_if_named(const std::filesystem::path& file) {
    if (file.empty()) return {};
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) return tavolen::fail("failed to remove " + file.string() + ": " + ec.message());
    return {};
}

}  // namespace

std::string timer_unit_text() {
    return "[Unit]\n"
           "Description=Tavolen weekly summary notification\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" + std::string(kOnCalendar) + "\n"
           // A Monday that passed while the user manager was not running
           // (the machine off or the user logged out) comes once when the
           // timer starts again with the session. The manager keeps the last
           // run in the stamp file, which rewriting these files leaves alone.
           "Persistent=true\n"
           "Unit=" + std::string(kServiceUnit) + "\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

tavolen::Result<std::string, std::string> service_unit_text(const std::filesystem::path& executable) {
    if (!executable.is_absolute())
        return tavolen::fail("the timer needs an absolute executable path: " + executable.string());
    const std::string exec = TRY(quote_exec_word(executable.string()));
    return "[Unit]\n"
           "Description=Show the Tavolen weekly summary notification\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" + exec + " " + std::string(kNotificationModeFlag) + "\n";
}

tavolen::Result<std::filesystem::path, std::string> user_unit_dir() {
    auto config = TRY(autostart::user_config_dir());
    return config / "systemd" / "user";
}

std::filesystem::path timer_stamp_file(const std::filesystem::path& data_home) {
    return data_home / "systemd" / "timers" / ("stamp-" + std::string(kTimerUnit));
}

tavolen::Result<void, std::string> install_weekly_timer(const std::filesystem::path& unit_dir,
                                                        const std::filesystem::path& executable) {
    const std::string service = TRY(service_unit_text(executable));
    std::error_code ec;
    std::filesystem::create_directories(unit_dir, ec);
    if (ec) return tavolen::fail("failed to create " + unit_dir.string() + ": " + ec.message());
    TRY(write_private_file(unit_dir / kServiceUnit, service));
    TRY(write_private_file(unit_dir / kTimerUnit, timer_unit_text()));

    auto bus = TRY(session_bus());
    const std::string timer(kTimerUnit);
    TRY(call_manager(bus.get(), "Reload", nullptr));
    const char* files[] = {timer.c_str(), nullptr};
    TRY(call_manager(bus.get(), "EnableUnitFiles", g_variant_new("(^asbb)", files, FALSE, TRUE)));
    // Starting an active timer changes nothing; the reload has already
    // picked up the rewritten files. The service itself does not run now.
    TRY(call_manager(bus.get(), "StartUnit", g_variant_new("(ss)", timer.c_str(), "replace")));
    return {};
}

tavolen::Result<void, std::string> remove_weekly_timer(const std::filesystem::path& unit_dir,
                                                       const std::filesystem::path& stamp_file) {
    const std::string timer(kTimerUnit);
    const std::filesystem::path files[] = {unit_dir / kServiceUnit, unit_dir / kTimerUnit,
                                           unit_dir / "timers.target.wants" / kTimerUnit};
    std::error_code ec;
    const bool installed = std::filesystem::exists(files[0], ec) || std::filesystem::exists(files[1], ec);
    // A stamp without units is left over from an earlier timer: it goes too.
    if (!installed) return remove_if_named(stamp_file);

    std::optional<std::string> first_problem;
    const auto note = [&](tavolen::Result<void, std::string> step) {
        if (!step && !first_problem) first_problem = std::move(step).error();
    };
    auto bus = session_bus();
    if (bus) {
        // A timer the manager has not loaded is already stopped.
        note(call_manager(bus->get(), "StopUnit", g_variant_new("(ss)", timer.c_str(), "replace"),
                          "org.freedesktop.systemd1.NoSuchUnit"));
        const char* names[] = {timer.c_str(), nullptr};
        note(call_manager(bus->get(), "DisableUnitFiles", g_variant_new("(^asb)", names, FALSE)));
    } else {
        note(tavolen::fail(bus.error()));
    }
    for (const auto& file : files) note(remove_if_named(file));
    // After the stop: a stopped timer no longer writes its stamp.
    note(remove_if_named(stamp_file));
    if (bus) note(call_manager(bus->get(), "Reload", nullptr));
    if (first_problem) return tavolen::fail(std::move(*first_problem));
    return {};
}

}  // namespace tavolen_lib::notifications
