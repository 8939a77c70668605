/*
 * Hands out the built-in 32 by 32 RGBA window icon as a read-only 4096-byte span.
 */
#include "platform/icon/default_icon.hpp"

namespace tavolen_lib::icon {
namespace detail {
extern const std::uint8_t kDefaultIconPixels[4096];
}

std::span<const std::uint8_t> default_window_icon() { return detail::kDefaultIconPixels; }

}  // namespace tavolen_lib::icon
