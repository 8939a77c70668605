#pragma once
// The tray icon with its tooltip and menu. Every call is made on the main
// thread; handlers are called there too.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace tavolen_lib::platform {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;  // rows from the top, 4 bytes per pixel
};

struct MenuItem {
    enum class Kind { Plain, Separator };
    Kind kind = Kind::Plain;
    std::string id;
    std::string text;
    bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Released;
    int x = 0;  // pointer position on the screen
    int y = 0;
};

struct TrayIconSpec {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = false;
};

struct TrayHandlers {
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(const std::string& item_id)> on_menu_item;
};

class Tray {
public:
    virtual ~Tray() = default;
    virtual tavolen::Result<void, std::string> create(TrayIconSpec spec, TrayHandlers handlers) = 0;
    virtual tavolen::Result<void, std::string> set_tooltip(std::string_view icon_id, std::string tooltip) = 0;
    // The tooltip of the icon, or nothing when no such icon exists.
    virtual std::optional<std::string> tooltip(std::string_view icon_id) const = 0;
    // Whether the desktop shows a tray icon now: one is registered with the
    // desktop's tray host. Without it the tray offers no way back to a hidden
    // window and none to quit. It changes as a host comes and goes.
    virtual bool icon_shown() const = 0;
};

}  // namespace tavolen_lib::platform
