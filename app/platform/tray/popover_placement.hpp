#pragma once
// Where the popover goes when the tray icon shows it: horizontally centred
// under the point the icon reported, kept inside the monitor's work area.

namespace tavolen_lib::tray {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// `anchor` is the tray icon's position and size as recorded from its last
// event (a click point has no size). The answer is the window's top-left corner.
Point tray_bottom_center(const Rect& anchor, int window_width, int window_height, const Rect& work_area);
// The same where the work area is not known: no clamping.
Point tray_bottom_center(const Rect& anchor, int window_width, int window_height);

}  // namespace tavolen_lib::tray
