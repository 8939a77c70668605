#pragma once
// Brings the week's outputs up to date after an unlock or a sync: today's
// net-worth snapshot, the weekly summary, the widget file, the tray tooltip,
// the weekly notification and the summary history. Every step is best
// effort; the caller never fails because of one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/mutex.hpp"
#include "error/result.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::db {
class Pool;
}

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::notifications {

// The finance core's steps of the refresh, bound to the core by
// bound_to_core(); each error is its display text.
struct RefreshSteps {
    static RefreshSteps bound_to_core();

    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&, std::string_view user_id)> capture_snapshot;
    std::function<tavolen::Result<tavolen::summary::WeeklySummary, std::string>(
        tavolen::db::Pool&, std::string_view user_id, const std::string& today)>
        generate_weekly_summary;
    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&, std::string_view user_id,
                                                     const tavolen::summary::WeeklySummary&)>
        persist_summary;
};

// The refresh of one App (SessionServices): its steps, which the tests
// replace before any refresh runs, and the lock of its outputs.
struct Refresh {
    RefreshSteps steps = RefreshSteps::bound_to_core();
    // The refresh writes the widget file, the tooltip and the notification
    // while holding this, and only while its pool is still open. Whoever
    // removes those outputs after closing the store's pool holds it too, so a
    // refresh that ran into the closing can never put them back afterwards.
    tavolen::Mutex outputs_mu;
};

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
