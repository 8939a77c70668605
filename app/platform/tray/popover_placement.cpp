#include "platform/tray/popover_placement.hpp"

#include <algorithm>

namespace tavolen_lib::tray {
namespace {

// Keeps [start, start + length) inside [lo, lo + span); a window larger than
// the span starts at its beginning.
int clamp_into(int start, int length, int lo, int span) {
    int hi = lo + span - length;
    if (hi < lo) return lo;
    return std::clamp(start, lo, hi);
}

}  // namespace

Point tray_bottom_center(const Rect& anchor, int window_width, int /*window_height*/) {
    return {anchor.x + anchor.width / 2 - window_width / 2, anchor.y + anchor.height};
}

Point tray_bottom_center(const Rect& anchor, int window_width, int window_height, const Rect& work_area) {
    Point p = tray_bottom_center(anchor, window_width, window_height);
    return {clamp_into(p.x, window_width, work_area.x, work_area.width),
            clamp_into(p.y, window_height, work_area.y, work_area.height)};
}

}  // namespace tavolen_lib::tray
