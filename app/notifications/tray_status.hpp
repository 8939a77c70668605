#pragma once
// The tray tooltip that tells the week's status at a glance.

#include <string>
#include <string_view>

#include "summary/summary_types.hpp"

namespace tavolen_lib::notifications {

// The tooltip before any summary, and after the data is wiped.
inline constexpr std::string_view kPlainTooltip = "Tavolen";

std::string tooltip_for(tavolen::summary::SummaryStatus status);

}  // namespace tavolen_lib::notifications
