/*
 * Implements the shell's Tray with one StatusNotifierItem per icon, kept in a map keyed by the
 * caller's icon id. create refuses a duplicate id and builds tray::TrayOptions from the spec.
 * While doing so it copies the pixel span into an owned vector, maps menu kinds and wraps the
 * handlers so empty ones are skipped. The map keeps only an item that was exported. set_tooltip
 * and tooltip look an item up by id, and icon_shown is true when at least one item has been
 * accepted by a watcher.
 */
#include "platform/tray/sni_tray.hpp"

#include <algorithm>

namespace tavolen_lib::platform {
namespace {

// Every item event becomes a released Click. Only the button and the reported point carry over,
// and the icon rectangle's size is dropped.
TrayIconEvent to_shell_event(const tray::TrayIconEvent& e) {
    TrayIconEvent out;
    out.kind = TrayIconEvent::Kind::Click;
    switch (e.button) {
        case tray::TrayIconEvent::Button::Left: out.button = MouseButton::Left; break;
        case tray::TrayIconEvent::Button::Right: out.button = MouseButton::Right; break;
        case tray::TrayIconEvent::Button::Middle: out.button = MouseButton::Middle; break;
    }
    out.state = ButtonState::Released;
    out.x = e.icon.x;
    out.y = e.icon.y;
    return out;
}

}  // namespace

tavolen::Result<void, std::string> StatusNotifierTray::create(TrayIconSpec spec, TrayHandlers handlers) {
    if (items_.contains(spec.id)) return tavolen::fail("a tray icon with id " + spec.id + " already exists");
    tray::TrayOptions options;
    // Every icon shows the same bus-visible id and title whatever spec.id is; spec.id only keys
    // items_.
    options.id = "com.tavolen.app";
    options.title = "Tavolen";
    options.icon = {spec.icon.width, spec.icon.height, {spec.icon.pixels.begin(), spec.icon.pixels.end()}};
    options.tooltip = spec.tooltip;
    for (const auto& item : spec.menu) {
        switch (item.kind) {
            case MenuItem::Kind::Separator: options.menu.push_back(tray::MenuEntry::separator()); break;
            case MenuItem::Kind::Plain: options.menu.push_back(tray::MenuEntry::item(item.id, item.text)); break;
        }
    }
    // The handler is captured by value, so the item keeps working after `handlers` is gone; an
    // empty function is simply not called.
    options.on_icon_event = [on_icon = handlers.on_icon_event](const tray::TrayIconEvent& e) {
        if (on_icon) on_icon(to_shell_event(e));
    };
    options.on_menu_event = [on_item = handlers.on_menu_item](const std::string& id) {
        if (on_item) on_item(id);
    };
    // Only a created item reaches items_, so after a failure the same id can be tried again.
    auto item = TRY(tray::StatusNotifierItem::create(std::move(options)));
    items_.emplace(spec.id, std::move(item));
    return {};
}

tavolen::Result<void, std::string> StatusNotifierTray::set_tooltip(std::string_view icon_id, std::string tooltip) {
    auto it = items_.find(icon_id);
    if (it == items_.end()) return tavolen::fail("no tray icon with id " + std::string(icon_id));
    it->second->set_tooltip(std::move(tooltip));
    return {};
}

std::optional<std::string> StatusNotifierTray::tooltip(std::string_view icon_id) const {
    auto it = items_.find(icon_id);
    if (it == items_.end()) return std::nullopt;
    return it->second->tooltip();
}

bool StatusNotifierTray::icon_shown() const {
    // True if any one item is registered; an empty map gives false.
    return std::ranges::any_of(items_, [](const auto& entry) { return entry.second->registered(); });
}

}  // namespace tavolen_lib::platform
