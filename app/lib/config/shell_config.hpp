#pragma once
// The application's built-in description: identity and the window the shell
// opens by itself. Nothing of it is read from disk.

#include <string_view>

#include "platform/windows.hpp"

namespace tavolen_lib {

inline constexpr std::string_view kAppIdentifier = "com.tavolen.app";
inline constexpr std::string_view kProductName = "Tavolen";
inline constexpr std::string_view kAppVersion = "0.2.11";
inline constexpr std::string_view kAppDescription = "Tavolen Desktop App";

// "main": the entry page, 1200 by 800, visible and focused, decorated.
platform::WindowSpec main_window_spec();

}  // namespace tavolen_lib
