#pragma once
// The default window icon: 32 by 32 RGBA pixels, rows from the top.

#include <cstdint>
#include <span>

namespace tavolen_lib::icon {

inline constexpr int kDefaultIconSize = 32;

std::span<const std::uint8_t> default_window_icon();

}  // namespace tavolen_lib::icon
