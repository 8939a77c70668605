/*
 * Keeps each tray icon's spec and handlers in a map keyed by icon id. The driver looks icons up by
 * id to read tooltips and specs or to call their handlers, and first_icon names the earliest icon
 * created.
 */
#include "headless/headless_tray.hpp"

namespace tavolen_lib::platform {

tavolen::Result<void, std::string> HeadlessTray::create(TrayIconSpec spec, TrayHandlers handlers) {
    // Ids are unique: a second create with the same id fails and leaves the first icon untouched.
    if (icons_.contains(spec.id)) return tavolen::fail("a tray icon with id " + spec.id + " already exists");
    if (!first_) first_ = spec.id;
    // The id is copied first because spec is moved into the Icon in the same call.
    std::string id = spec.id;
    icons_.emplace(std::move(id), Icon{std::move(spec), std::move(handlers)});
    return {};
}

tavolen::Result<void, std::string> HeadlessTray::set_tooltip(std::string_view icon_id, std::string tooltip) {
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return tavolen::fail("no tray icon with id " + std::string(icon_id));
    it->second.spec.tooltip = std::move(tooltip);
    return {};
}

std::optional<std::string> HeadlessTray::tooltip(std::string_view icon_id) const {
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return std::nullopt;
    return it->second.spec.tooltip;
}

bool HeadlessTray::deliver_icon_event(std::string_view icon_id, const TrayIconEvent& event) {
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return false;
    // An icon created without this handler still counts as delivered.
    if (it->second.handlers.on_icon_event) it->second.handlers.on_icon_event(event);
    return true;
}

bool HeadlessTray::deliver_menu_item(std::string_view icon_id, const std::string& item_id) {
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return false;
    if (it->second.handlers.on_menu_item) it->second.handlers.on_menu_item(item_id);
    return true;
}

// The pointer stays valid while the icon exists, because map nodes do not move.
const TrayIconSpec* HeadlessTray::spec(std::string_view icon_id) const {
    auto it = icons_.find(icon_id);
    return it == icons_.end() ? nullptr : &it->second.spec;
}

std::optional<std::string> HeadlessTray::first_icon() const { return first_; }

}  // namespace tavolen_lib::platform
