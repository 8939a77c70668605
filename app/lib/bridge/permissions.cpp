#include "lib/bridge/permissions.hpp"

#include <algorithm>
#include <iterator>

namespace tavolen_lib::permissions {

namespace {

// The granted operations of the framework and its plugins. Window and web-view
// operations are read-only queries only (plus the maximise toggle); nothing
// here creates, closes, moves, shows or hides a window, ends the process, or
// opens a file path.
constexpr std::string_view kGranted[] = {
    // the application itself
    "plugin:app|version", "plugin:app|name", "plugin:app|tauri_version", "plugin:app|identifier",
    "plugin:app|bundle_type", "plugin:app|default_window_icon",
    "plugin:app|page_loaded",
    // events
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // images
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // menus
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
    "plugin:menu|create_default", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|text",
    "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled", "plugin:menu|set_accelerator",
    "plugin:menu|is_checked", "plugin:menu|set_checked", "plugin:menu|set_icon",
    // paths
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // native handles
    "plugin:resources|close",
    // tray icons
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_show_menu_on_left_click",
    // web views: queries and the developer tools
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // windows: read-only queries and the maximise toggle
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|title", "plugin:window|current_monitor",
    "plugin:window|primary_monitor", "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|theme", "plugin:window|internal_toggle_maximize",
    // launch at login
    "plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled",
    // URL opener (open_path is deliberately absent)
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // window positioner
    "plugin:positioner|move_window", "plugin:positioner|move_window_constrained",
    "plugin:positioner|set_tray_icon_state",
    // process: restart only
    "plugin:process|restart",
    // updater
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
    "plugin:updater|download_and_install",
};

}  // namespace

bool window_may_invoke(std::string_view window_label) { return window_label == "main" || window_label == "popover"; }

bool is_plugin_operation(std::string_view command) { return command.starts_with("plugin:"); }

bool plugin_operation_granted(std::string_view command) {
    return std::find(std::begin(kGranted), std::end(kGranted), command) != std::end(kGranted);
}

std::string not_allowed(std::string_view command, std::string_view window_label) {
    return std::string(command) + " not allowed on window \"" + std::string(window_label) +
           "\": the pages are not granted this operation";
}

}  // namespace tavolen_lib::permissions
