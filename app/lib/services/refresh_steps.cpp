/*
 * Builds the default RefreshSteps. The capture, summary and persist lambdas call the networth,
 * summary and weekly_history code and return each failure as its display text.
 * generate_weekly_summary also parses the date text it is given before it reaches the core.
 */
#include "lib/services/refresh_steps.hpp"

#include "common/time_format.hpp"
#include "networth/networth.hpp"
#include "summary/weekly_summary.hpp"
#include "weekly_history/weekly_history.hpp"

namespace tavolen_lib {

RefreshSteps RefreshSteps::bound_to_core() {
    RefreshSteps steps;
    steps.capture_snapshot = [](tavolen::db::Pool& pool,
                                std::string_view user_id) -> tavolen::Result<void, std::string> {
        if (auto captured = tavolen::networth::capture_snapshot(pool, user_id); !captured)
            return tavolen::fail(captured.error().display());
        return {};
    };
    steps.generate_weekly_summary = [](tavolen::db::Pool& pool, std::string_view user_id, const std::string& today)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
        // today arrives as text and must be parsed before the summary can be generated.
        auto day = tavolen::parse_date(today);
        // The failure quotes the text it was given, and the summary code is never called.
        if (!day) return tavolen::fail("invalid date '" + today + "'");
        auto summary = tavolen::summary::generate_weekly_summary(pool, user_id, *day);
        if (!summary) return tavolen::fail(summary.error().display());
        // Moves the summary out of the Result instead of copying it.
        return std::move(summary).value();
    };
    steps.persist_summary = [](tavolen::db::Pool& pool, std::string_view user_id,
                               const tavolen::summary::WeeklySummary& summary) -> tavolen::Result<void, std::string> {
        if (auto stored = tavolen::weekly_history::persist_summary(pool, user_id, summary); !stored)
            return tavolen::fail(stored.error().display());
        return {};
    };
    return steps;
}

}  // namespace tavolen_lib
