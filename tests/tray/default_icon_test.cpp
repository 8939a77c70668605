#include <gtest/gtest.h>

#include "platform/icon/default_icon.hpp"

namespace tavolen_lib::icon {
namespace {

TEST(DefaultIcon, IsThe32By32RgbaImageOfTheIconFile) {
    auto pixels = default_window_icon();
    ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
    auto alpha = [&](int x, int y) { return pixels[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
    EXPECT_EQ(alpha(0, 0), 0);      // transparent corner
    EXPECT_EQ(alpha(16, 16), 255);  // opaque middle
}

}  // namespace
}  // namespace tavolen_lib::icon
