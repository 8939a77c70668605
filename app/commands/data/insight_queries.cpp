// get_weekly_summary, get_forecast, get_networth_history and
// get_summary_history: the finance core's insights for the local user.
#include <algorithm>

#include "commands/data/data_commands.hpp"
#include "commands/data/data_queries.hpp"
#include "commands/data/summary_date.hpp"
#include "commands/frame/guard.hpp"
#include "common/clock.hpp"
#include "forecast/forecast.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "networth/networth.hpp"
#include "summary/summary_json.hpp"
#include "summary/weekly_summary.hpp"
#include "weekly_history/weekly_history.hpp"

namespace tavolen_lib::commands::data {

CommandResult<Json> get_weekly_summary(App& app, const std::optional<std::string>& date) {
    auto pool = TRY(require_unlocked(app));
    // Without a date the summary is for today in UTC; with one, the text must parse fully.
    date::year_month_day day = tavolen::clock().today_utc();
    if (date) {
        auto parsed = parse_summary_date(*date);
        // The message carries the input and the parser's reason; a month of 13, for example,
        // reports "input is out of range".
        if (!parsed) return tavolen::fail(CommandError("invalid date '" + *date + "': " + parsed.error()));
        day = *parsed;
    }
    // A failure to generate the summary fails the command, while a failure to store it only logs.
    auto summary = TRY(tavolen::summary::generate_weekly_summary(*pool, tavolen::LOCAL_USER_ID, day));
    // The history is a convenience; the caller still gets this week's figures.
    if (auto stored = tavolen::weekly_history::persist_summary(*pool, tavolen::LOCAL_USER_ID, summary); !stored)
        tavolen::log::warn(kLogTarget, "Failed to persist weekly summary to history (non-fatal)",
                           {{"error", stored.error().display()}});
    // Built from the summary in hand, so the answer is the same whether or not storing it
    // succeeded.
    return tavolen::summary::to_json(summary);
}

CommandResult<Json> get_forecast(App& app) {
    auto pool = TRY(require_unlocked(app));
    return tavolen::forecast::to_json(TRY(tavolen::forecast::compute_forecast(*pool, tavolen::LOCAL_USER_ID)));
}

CommandResult<Json> get_networth_history(App& app, std::optional<std::int64_t> days) {
    auto pool = TRY(require_unlocked(app));
    // Zero and negative windows go through unchanged: today only, or nothing.
    const std::int64_t window = days ? std::min(*days, kMaxHistoryDays) : kDefaultHistoryDays;
    return tavolen::networth::to_json(TRY(tavolen::networth::get_history(*pool, tavolen::LOCAL_USER_ID, window)));
}

CommandResult<Json> get_summary_history(App& app) {
    auto pool = TRY(require_unlocked(app));
    // The limit of 12 is passed to get_history, which applies it.
    return tavolen::weekly_history::to_json(
        TRY(tavolen::weekly_history::get_history(*pool, tavolen::LOCAL_USER_ID, kSummaryHistoryLimit)));
}

}  // namespace tavolen_lib::commands::data
