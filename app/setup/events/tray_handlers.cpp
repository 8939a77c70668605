// The tray icon's events and the tray menu's items.
#include "lib/app.hpp"
#include "log/log.hpp"
#include "platform/autostart/launch_at_login.hpp"
#include "platform/tray/popover_placement.hpp"
#include "setup/events/handlers.hpp"

namespace tavolen_lib {
namespace {

constexpr std::string_view kTarget = "tavolen_lib";

// Logs under the library's target, with the platform's error text in the error field.
void warn(std::string_view message, const std::string& error) {
    tavolen::log::warn(kTarget, message, {{"error", error}});
}

// Only the release of a left click toggles the popover. Presses, right clicks and other icon
// events only update the recorded position.
bool is_left_click_release(const platform::TrayIconEvent& e) {
    return e.kind == platform::TrayIconEvent::Kind::Click && e.button == platform::MouseButton::Left &&
           e.state == platform::ButtonState::Released;
}

void toggle_launch_at_login() {
    // Nothing to tell the user from the tray: every failure is left alone.
    auto login = autostart::LaunchAtLogin::for_current_process();
    // Either failure, making the handle or reading its state, leaves the setting as it was.
    if (!login) return;
    auto enabled = login->is_enabled();
    if (!enabled) return;
    if (*enabled) {
        (void)login->disable();
    } else {
        (void)login->enable();
    }
}

}  // namespace

// Every icon event overwrites the position, so placement uses the latest point the tray reported.
void TrayPositioner::record(const platform::TrayIconEvent& event) { icon_ = platform::Point{event.x, event.y}; }

tavolen::Result<void, std::string> TrayPositioner::move_tray_bottom_center(platform::Window& window,
                                                                          const platform::Windows& windows) const {
    if (!icon_) return tavolen::fail(std::string("the tray icon's position is not known yet"));
    auto size = TRY(window.outer_size());
    // A zero-sized anchor at the recorded point stands for the icon.
    const tray::Rect anchor{icon_->x, icon_->y, 0, 0};
    // Without a known work area the window only goes centred below the icon.
    auto area = windows.work_area_at(*icon_);
    auto top_left = area ? tray::tray_bottom_center(anchor, size.width, size.height,
                                                    {area->x, area->y, area->width, area->height})
                         : tray::tray_bottom_center(anchor, size.width, size.height);
    return window.set_position({top_left.x, top_left.y});
}

void handle_tray_icon_event(App& app, TrayPositioner& positioner, const platform::TrayIconEvent& event) {
    positioner.record(event);
    if (!is_left_click_release(event)) return;
    auto popover = app.windows().find("popover");
    if (!popover) return;
    // A failed visibility query counts as hidden, so the click then tries to show the popover.
    if (popover->is_visible().value_or(false)) {
        if (auto hidden = popover->hide(); !hidden) warn("failed to hide popover", hidden.error());
        return;
    }
    // The popover is shown before it is moved, and a placement failure is ignored, leaving it
    // wherever the platform put it. Because record ran at the start, a position is known here, so
    // only the size query or the move can fail.
    if (auto shown = popover->show(); !shown) {
        warn("failed to show popover", shown.error());
        return;
    }
    (void)positioner.move_tray_bottom_center(*popover, app.windows());
    if (auto focused = popover->set_focus(); !focused) warn("failed to focus popover", focused.error());
}

// Unknown item ids do nothing. The quit item is taken by the handler in setup_app before this is
// called.
void handle_tray_menu_event(App& app, const std::string& item_id) {
    if (item_id == "open_dashboard") {
        auto main = app.windows().find("main");
        if (!main) return;
        if (auto shown = main->show(); !shown) {
            warn("failed to show main window from menu", shown.error());
            return;
        }
        if (auto focused = main->set_focus(); !focused) warn("failed to focus main window from menu", focused.error());
    } else if (item_id == "launch_at_login") {
        toggle_launch_at_login();
    }
}

}  // namespace tavolen_lib
