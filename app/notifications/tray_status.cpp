/*
 * Maps each summary status to the tray tooltip text.
 */
#include "notifications/tray_status.hpp"

namespace tavolen_lib::notifications {

std::string tooltip_for(tavolen::summary::SummaryStatus status) {
    switch (status) {
        case tavolen::summary::SummaryStatus::Fine:
            return "Tavolen — Fine ✓";
        case tavolen::summary::SummaryStatus::HeadsUp:
            return "Tavolen — Heads Up";
        case tavolen::summary::SummaryStatus::ActionNeeded:
            return "Tavolen — Action Needed";
    }
    // A value outside the three listed statuses falls through to the plain tooltip.
    return "Tavolen";
}

}  // namespace tavolen_lib::notifications
