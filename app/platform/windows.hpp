#pragma once
// The application's windows, each with one web view showing a page of the
// built-in assets. Every call is made on the main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace tavolen_lib::platform {

struct WindowSpec {
    std::string label;
    std::string route;  // path below the app's root: "" is the entry page, "popover" a route
    std::string title;
    int width = 800;    // inner size in logical pixels
    int height = 600;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    bool always_on_top = false;
    bool resizable = true;
    bool skip_taskbar = false;
    // The page loads when the window is first shown instead of at once: a
    // window that may never be opened costs no page until it is.
    bool load_when_shown = false;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// A screen rectangle: position of the top-left corner and size.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

using WindowResult = tavolen::Result<void, std::string>;

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual WindowResult show() = 0;
    virtual WindowResult hide() = 0;
    virtual WindowResult set_focus() = 0;
    virtual tavolen::Result<bool, std::string> is_visible() const = 0;
    virtual tavolen::Result<bool, std::string> is_focused() const = 0;
    // Top-left corner of the window frame in screen coordinates.
    virtual WindowResult set_position(Point top_left) = 0;
    virtual tavolen::Result<Point, std::string> position() const = 0;
    virtual tavolen::Result<Size, std::string> outer_size() const = 0;
};

class Windows {
public:
    virtual ~Windows() = default;
    // Fails when a window with that label exists already.
    virtual tavolen::Result<std::shared_ptr<Window>, std::string> create(const WindowSpec& spec) = 0;
    virtual std::shared_ptr<Window> find(std::string_view label) const = 0;
    virtual std::vector<std::shared_ptr<Window>> all() const = 0;
    // The work area (the monitor without its panels) of the monitor at
    // `point`; nothing where the platform cannot tell.
    virtual std::optional<Rect> work_area_at(Point point) const {
        (void)point;
        return std::nullopt;
    }
};

}  // namespace tavolen_lib::platform
