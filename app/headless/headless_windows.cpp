/*
 * Simulates windows and routes every focus change through the HeadlessWindows collection. A window
 * changes its own visibility and position. Focus goes through change_focus, which updates the
 * flags of all windows and then reports to the focus listener. Windows are kept by label and
 * listed in creation order.
 */
#include "headless/headless_windows.hpp"

namespace tavolen_lib::platform {

HeadlessWindow::HeadlessWindow(WindowSpec spec, HeadlessWindows& owner)
    : spec_(std::move(spec)), owner_(owner), visible_(spec_.visible) {}

WindowResult HeadlessWindow::show() {
    visible_ = true;
    return {};
}

WindowResult HeadlessWindow::hide() {
    visible_ = false;
    // Hiding the focused window leaves no window focused; hiding an unfocused one changes no
    // focus.
    if (focused_) owner_.change_focus(nullptr, this);
    return {};
}

WindowResult HeadlessWindow::set_focus() {
    // A window manager gives the focus only to a mapped window.
    if (!visible_ || focused_) return {};
    owner_.change_focus(this, nullptr);
    return {};
}

WindowResult HeadlessWindow::set_position(Point top_left) {
    position_ = top_left;
    position_set_ = true;
    return {};
}

tavolen::Result<Point, std::string> HeadlessWindow::position() const { return position_; }

tavolen::Result<std::shared_ptr<Window>, std::string> HeadlessWindows::create(const WindowSpec& spec) {
    if (windows_.contains(spec.label)) return tavolen::fail("a window labelled " + spec.label + " already exists");
    auto window = std::make_shared<HeadlessWindow>(spec, *this);
    windows_.emplace(spec.label, window);
    order_.push_back(spec.label);
    // A window created visible and focused takes the focus from whichever window held it.
    if (spec.visible && spec.focused) (void)window->set_focus();
    return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> HeadlessWindows::find(std::string_view label) const { return find_headless(label); }

std::shared_ptr<HeadlessWindow> HeadlessWindows::find_headless(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> HeadlessWindows::all() const {
    std::vector<std::shared_ptr<Window>> out;
    // order_ keeps creation order, which the label-sorted map does not.
    for (const auto& label : order_) out.push_back(windows_.at(label));
    return out;
}

// The point is ignored: every point lies on the single simulated monitor.
std::optional<Rect> HeadlessWindows::work_area_at(Point) const { return Rect{0, 32, 1920, 1048}; }

// Example: with A focused, focusing B gives lost = [A]. A is cleared and B is set, then the
// listener hears (A, false) and (B, true).
void HeadlessWindows::change_focus(HeadlessWindow* gaining, HeadlessWindow* losing) {
    std::vector<HeadlessWindow*> lost;
    if (losing != nullptr) lost.push_back(losing);
    if (gaining != nullptr)
        for (auto& [label, window] : windows_)
            if (window.get() != gaining && window->focused_) lost.push_back(window.get());
    for (auto* window : lost) window->focused_ = false;
    if (gaining != nullptr) gaining->focused_ = true;
    // Report after the state is settled: a listener may hide or focus windows.
    if (!focus_listener_) return;
    for (auto* window : lost) focus_listener_(window->label(), false);
    if (gaining != nullptr) focus_listener_(gaining->label(), true);
}

}  // namespace tavolen_lib::platform
