/*
 * The log target shared by every warning and info message in this module.
 */
#pragma once
#include <string_view>

namespace tavolen_lib::notifications {

inline constexpr std::string_view kLogTarget = "tavolen_lib::notifications";

}  // namespace tavolen_lib::notifications
