#pragma once
// Brings the week's outputs up to date after an unlock or a sync: today's
// net-worth snapshot, the weekly summary, the widget file, the tray tooltip,
// the weekly notification and the summary history. Every step is best
// effort; the caller never fails because of one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "lib/services/refresh_steps.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::db {
class Pool;
}

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::notifications {

// Never fails; each problem is one warning. Call without holding the state
// or the outputs.
void refresh_summary_and_notify(App& app, const std::shared_ptr<tavolen::db::Pool>& pool);

// Sets the tooltip of the tray icon "main" on the main thread and waits for it.
void update_tray_status(App& app, const tavolen::summary::WeeklySummary& summary);

// Sets the tooltip back to the plain "Tavolen" of a start, on the main
// thread, and waits for it.
void reset_tray_status(App& app);

// Resolves the data directory and schedules through the user timer.
void schedule_weekly_notification(const std::string& body);

}  // namespace tavolen_lib::notifications
