#pragma once
// The tray tooltip that tells the week's status at a glance.

#include <string>

#include "summary/summary_types.hpp"

namespace tavolen_lib::notifications {

std::string tooltip_for(tavolen::summary::SummaryStatus status);

}  // namespace tavolen_lib::notifications
