/*
 * Implements the tray and window commands and registers them in the App's command table. Each
 * command turns a platform error into a CommandError whose text starts with a fixed prefix, and
 * logs at info under kLogTarget only on success. The autolaunch commands build a fresh
 * LaunchAtLogin for the current process on every call and keep no state of their own. The window
 * command works on the window labelled "main", and the snapshot command reads the stored widget
 * summary from the application data folder and returns it as JSON.
 */
#include "commands/tray/tray_commands.hpp"
#include "commands/tray/tray_signatures.hpp"

#include "lib/app.hpp"
#include "lib/config/paths.hpp"
#include "log/log.hpp"
#include "notifications/widget_snapshot.hpp"
#include "platform/autostart/launch_at_login.hpp"
#include "summary/summary_json.hpp"

namespace tavolen_lib::commands::tray {
namespace log = tavolen::log;

CommandResult<void> set_autolaunch(App&, bool enabled) {
    // The prefix is chosen once, so both failure points (building the launcher and changing it)
    // use the same wording: with enabled=false, either error reads "failed to disable autolaunch:
    // " followed by the launcher's message.
    const char* failure = enabled ? "failed to enable autolaunch: " : "failed to disable autolaunch: ";
    auto launcher = autostart::LaunchAtLogin::for_current_process();
    if (!launcher) return tavolen::fail(CommandError(failure + launcher.error()));
    // The flag picks enable or disable; the success log runs only after the change itself
    // succeeded.
    auto changed = enabled ? launcher->enable() : launcher->disable();
    if (!changed) return tavolen::fail(CommandError(failure + changed.error()));
    log::info(kLogTarget, "set_autolaunch: autolaunch updated", {{"enabled", enabled}});
    return {};
}

CommandResult<bool> get_autolaunch_status(App&) {
    auto launcher = autostart::LaunchAtLogin::for_current_process();
    if (!launcher) return tavolen::fail(CommandError("failed to query autolaunch status: " + launcher.error()));
    // is_enabled has a result of its own, so a failed query and a failed launcher build carry the
    // same prefix.
    auto enabled = launcher->is_enabled();
    if (!enabled) return tavolen::fail(CommandError("failed to query autolaunch status: " + enabled.error()));
    log::info(kLogTarget, "get_autolaunch_status", {{"enabled", *enabled}});
    return *enabled;
}

CommandResult<void> show_main_window(App& app) {
    // The window is only looked up by its label, never created; if it is absent the command fails.
    auto window = app.windows().find("main");
    if (!window) return tavolen::fail(CommandError("main window not found"));
    // Showing comes before focusing, and a failure to show returns before any focus attempt.
    if (auto shown = window->show(); !shown)
        return tavolen::fail(CommandError("failed to show main window: " + shown.error()));
    if (auto focused = window->set_focus(); !focused)
        return tavolen::fail(CommandError("failed to focus main window: " + focused.error()));
    log::info(kLogTarget, "show_main_window: main window shown and focused");
    return {};
}

CommandResult<Json> get_widget_snapshot(App&) {
    auto dir = app_data_dir();
    auto summary = notifications::read_widget_snapshot(dir);
    if (!summary) return tavolen::fail(CommandError(summary.error()));
    log::info(kLogTarget, "get_widget_snapshot: read successfully",
              {{"path", (*dir / notifications::kWidgetSnapshotFile).string()}});
    // The summary read from the snapshot file is converted with summary::to_json before it is
    // returned to the page.
    return tavolen::summary::to_json(*summary);
}

void register_tray_commands(App& app) {
    auto& table = app.commands();
    namespace sig = commands::tray::signatures;
    // The first three commands are registered with add_sync, while the snapshot command below goes
    // through add_async.
    table.add_sync(sig::set_autolaunch, [](App& a, bool enabled) { return set_autolaunch(a, enabled); });
    table.add_sync(sig::show_main_window, [](App& a) { return show_main_window(a); });
    table.add_sync(sig::get_autolaunch_status, [](App& a) { return get_autolaunch_status(a); });
    table.add_async(sig::get_widget_snapshot, [](App& a) { return get_widget_snapshot(a); });
}

}  // namespace tavolen_lib::commands::tray
