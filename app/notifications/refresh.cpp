/*
 * Runs the refresh: a balance snapshot, then the weekly summary, then the widget snapshot, tray
 * tooltip and scheduled notification, and finally the persisted summary. The three outputs are
 * written under the outputs mutex, and only while the pool is still open. Tray changes are posted
 * to the main thread, and the calling thread blocks until they finish. Failures are logged as
 * warnings and the later steps still run, except that a missing summary ends the refresh.
 */
#include "notifications/refresh.hpp"

#include <future>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "lib/config/paths.hpp"
#include "log/log.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/schedule.hpp"
#include "notifications/tray_status.hpp"
#include "notifications/widget_snapshot.hpp"

namespace tavolen_lib::notifications {
namespace log = tavolen::log;

namespace {

void set_tooltip_now(App& app, const std::string& tooltip, std::string_view step) {
    const std::string who(step);
    // The icon is looked up first so that a missing icon logs its own warning instead of a
    // set_tooltip failure.
    if (!app.tray().tooltip("main")) {
        log::warn(kLogTarget, who + ": tray icon 'main' not found");
        return;
    }
    if (auto set = app.tray().set_tooltip("main", tooltip); !set) {
        log::warn(kLogTarget, who + ": failed to set tooltip", {{"error", set.error()}, {"tooltip", tooltip}});
        return;
    }
    log::info(kLogTarget, who + ": tooltip updated", {{"tooltip", tooltip}});
}

void set_tooltip_on_main_thread(App& app, const std::string& tooltip, std::string_view step) {
    if (app.main_thread().is_current()) {
        set_tooltip_now(app, tooltip, step);
        return;
    }
    // The posted task shares ownership of the promise. app and step are captured by reference and
    // by view; they stay valid because this thread waits on the future until the task has run.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    app.main_thread().post([&app, tooltip, step, done] {
        set_tooltip_now(app, tooltip, step);
        done->set_value();
    });
    finished.wait();
}

// The outputs outside the store, for a pool that is still open.
// `refresh` is there to name the lock for the thread-safety analysis.
void write_outputs(App& app, [[maybe_unused]] Refresh& refresh, const tavolen::summary::WeeklySummary& summary)
    REQUIRES(refresh.outputs_mu) {
    // A failed widget write is only logged, and the tray and notification are still updated.
    if (auto written = write_widget_snapshot(app_data_dir(), summary); !written)
        log::warn(kLogTarget, "widget snapshot write failed (non-fatal)", {{"error", written.error()}});
    update_tray_status(app, summary);
    schedule_weekly_notification(summary.notification_text);
}

}  // namespace

void update_tray_status(App& app, const tavolen::summary::WeeklySummary& summary) {
    set_tooltip_on_main_thread(app, tooltip_for(summary.status), "update_tray_status");
}

void reset_tray_status(App& app) { set_tooltip_on_main_thread(app, std::string(kPlainTooltip), "reset_tray_status"); }

void schedule_weekly_notification(const std::string& body) {
    // A failure to resolve the data directory or the environment skips scheduling with a warning;
    // nothing is returned to the caller.
    auto data_dir = app_data_dir();
    if (!data_dir) {
        log::warn(kLogTarget, "schedule_weekly_notification: failed to store the request",
                  {{"error", "failed to resolve app_data_dir: " + data_dir.error()}});
        return;
    }
    auto environment = current_schedule_environment(*data_dir);
    if (!environment) {
        log::warn(kLogTarget, "schedule_weekly_notification: failed to install the timer",
                  {{"error", environment.error()}});
        return;
    }
    schedule_weekly_notification(body, *environment);
}

void refresh_summary_and_notify(App& app, const std::shared_ptr<tavolen::db::Pool>& pool) {
    const std::string today = tavolen::format_date(tavolen::clock().today_utc());
    const std::string user(LOCAL_USER_ID);
    auto& refresh = app.session_services().refresh;
    const auto& steps = refresh.steps;

    if (auto captured = steps.capture_snapshot(*pool, user); !captured)
        log::warn(kLogTarget, "balance snapshot failed (non-fatal)", {{"error", captured.error()}});

    auto summary = steps.generate_weekly_summary(*pool, user, today);
    if (!summary) {
        log::warn(kLogTarget, "generate_weekly_summary failed (non-fatal)", {{"error", summary.error()}});
        return;
    }
    {
        tavolen::MutexLock outputs(refresh.outputs_mu);
        // The closed check is made under the outputs lock, so a store closed after the summary was
        // generated produces no outputs.
        if (pool->is_closed()) {
            log::info(kLogTarget, "refresh outputs skipped: the store was closed meanwhile");
            return;
        }
        write_outputs(app, refresh, *summary);
    }
    // The history is persisted after the outputs and outside the lock; if this fails, the outputs
    // already written stay as they are.
    if (auto persisted = steps.persist_summary(*pool, user, *summary); !persisted)
        log::warn(kLogTarget, "persist_summary failed (non-fatal)", {{"error", persisted.error()}});
}

}  // namespace tavolen_lib::notifications
