// The set-up step: runs once on the main thread, after the main window exists.
// It adds the tray icon with its menu and the hidden popover window.
#include <memory>

#include "lib/app.hpp"
#include "platform/icon/default_icon.hpp"
#include "setup/events/handlers.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {
namespace {

constexpr const char* kQuitItem = "quit";

std::vector<platform::MenuItem> tray_menu() {
    using K = platform::MenuItem::Kind;
    return {
        {K::Plain, "open_dashboard", "Open Dashboard", true},
        {K::Separator, "", "", true},
        {K::Plain, "launch_at_login", "Launch at Login", true},
        {K::Separator, "", "", true},
        {K::Plain, kQuitItem, "Quit Tavolen", true},
    };
}

platform::WindowSpec popover_window_spec() {
    platform::WindowSpec spec;
    spec.label = "popover";
    spec.route = "popover";
    spec.title = "Tavolen";
    spec.width = 320;
    spec.height = 440;
    spec.visible = false;
    spec.focused = false;
    spec.decorations = false;
    spec.always_on_top = true;
    // Most sessions never open the popover, and its page starts only at its
    // first showing anyway: until then it holds no page in the web process.
    spec.load_when_shown = true;
    return spec;
}

}  // namespace

tavolen::Result<void, std::string> setup_app(App& app) {
    // The focus request's outcome is of no consequence to start-up.
    if (auto main = app.windows().find("main")) (void)main->set_focus();

    auto pixels = icon::default_window_icon();
    platform::TrayIconSpec tray;
    tray.id = "main";
    tray.icon = {icon::kDefaultIconSize, icon::kDefaultIconSize, pixels};
    tray.tooltip = "Tavolen";
    tray.menu = tray_menu();
    tray.menu_on_left_click = false;

    auto positioner = std::make_shared<TrayPositioner>();
    platform::TrayHandlers handlers;
    handlers.on_icon_event = [&app, positioner](const platform::TrayIconEvent& event) {
        handle_tray_icon_event(app, *positioner, event);
    };
    handlers.on_menu_item = [&app](const std::string& item_id) {
        // The quit item ends the application; no other handler runs.
        if (item_id == kQuitItem) return app.exit(0);
        handle_tray_menu_event(app, item_id);
    };
    TRY(app.tray().create(std::move(tray), std::move(handlers)));

    auto popover = app.windows().create(popover_window_spec());
    if (!popover) return tavolen::fail(std::move(popover).error());
    return {};
}

}  // namespace tavolen_lib
