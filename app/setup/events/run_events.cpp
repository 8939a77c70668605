// The run-event handler: the main window's close hides it while the tray icon
// is shown and quits otherwise, the popover hides when it loses the focus, a
// second launch brings the main window back, and tavolen:// URLs become
// events for the pages.
#include "lib/app.hpp"
#include "log/log.hpp"
#include "platform/deep_link/deep_link.hpp"
#include "setup/events/handlers.hpp"

namespace tavolen_lib {
namespace {

void on_close_requested(App& app, RunEvent& event) {
    // The popover is kept too: the tray icon has nothing to show once it is gone.
    if (event.window_label != "main" && event.window_label != "popover") return;
    event.prevent_close();
    // The tray shows a hidden main window again and holds the quit item:
    // where no tray host shows the icon, closing the main window quits, as
    // that item does.
    if (event.window_label == "main" && !app.tray().icon_shown()) {
        tavolen::log::info("tavolen_lib", "Main window closed without a tray icon shown; quitting");
        app.exit(0);
        return;
    }
    if (auto window = app.windows().find(event.window_label)) (void)window->hide();
}

void on_focus_changed(App& app, const RunEvent& event) {
    if (event.window_label != "popover" || event.focused) return;
    if (auto popover = app.windows().find("popover")) (void)popover->hide();
}

void on_reopen(App& app) {
    for (const auto& window : app.windows().all()) {
        if (window->is_visible().value_or(false)) return;
    }
    auto main = app.windows().find("main");
    if (!main) return;
    (void)main->show();
    (void)main->set_focus();  // asked for even when showing failed
}

}  // namespace

void handle_run_event(App& app, RunEvent& event) {
    switch (event.kind) {
        case RunEvent::Kind::CloseRequested: on_close_requested(app, event); break;
        case RunEvent::Kind::FocusChanged: on_focus_changed(app, event); break;
        case RunEvent::Kind::Reopen: on_reopen(app); break;
        case RunEvent::Kind::Opened:
            deep_link::handle_opened_urls(
                event.urls,
                [&app](std::string_view name, const Json& payload) { return app.events().emit(name, payload); },
                [&app] { return app.link_flow().finish(); });
            break;
        case RunEvent::Kind::Ready:
        case RunEvent::Kind::ExitRequested: break;
    }
}

}  // namespace tavolen_lib
