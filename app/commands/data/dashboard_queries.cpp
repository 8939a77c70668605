// get_trends, get_alerts and get_recurring: the dashboard's cards.
#include <cmath>
#include <unordered_map>

#include "commands/data/data_commands.hpp"
#include "commands/data/data_queries.hpp"
#include "commands/frame/guard.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/time_format.hpp"
#include "db/pool.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "summary/category_names.hpp"

namespace tavolen_lib::commands::data {
namespace {

using tavolen::models::RecurringTransaction;

// Spending of one category code over one window.
struct CatRow {
    // Null only when both category_primary and llm_category are null, as the COALESCE in the query
    // leaves it.
    std::optional<std::string> category_primary;
    double total = 0.0;

    static tavolen::Result<CatRow, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        // Reads the columns by the aliases that kCategoryTotals gives them.
        return CatRow{TRY(row.optional_text("category_primary")), TRY(row.real("total"))};
    }
};

// Money out, booked, inside the window; a row's category is Plaid's code,
// else the one a reviewer gave it.
constexpr std::string_view kCategoryTotals =
    "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
    "WHERE user_id = ? AND date >= ? AND date <= ? AND amount > 0 AND pending = false "
    "GROUP BY COALESCE(category_primary, llm_category)";
// Only the current month's query is sorted, because the previous month's rows go into a map where
// order does not matter.
constexpr std::string_view kLargestFirst = " ORDER BY total DESC";

// The code given to this month's rows whose category came back null.
constexpr std::string_view kUncategorised = "OTHER";

// Money that moves between the user's own accounts or pays down debt is not spending.
bool excluded_from_trends(std::string_view code) {
    // Compared against the stored or defaulted code, so "OTHER" spending is never excluded here.
    return code == "INCOME" || code == "TRANSFER_IN" || code == "TRANSFER_OUT" || code == "LOAN_PAYMENTS";
}

struct TrendWindows {
    std::string current_start;
    std::string today;
    std::string previous_start;
    std::string previous_end;
};

// A mid-March day gives the first of March, then the first and the last day of February (28 or
// 29). A January day gives December of the year before. previous_end steps back one day from the
// month start through sys_days, which handles month lengths.
TrendWindows trend_windows(date::year_month_day today) {
    const date::year_month_day month_start = today.year() / today.month() / date::day(1);
    const date::year_month_day previous_start = month_start - date::months(1);
    const date::year_month_day previous_end = date::sys_days(month_start) - date::days(1);
    return {tavolen::format_date(month_start), tavolen::format_date(today), tavolen::format_date(previous_start),
            tavolen::format_date(previous_end)};
}

}  // namespace

CommandResult<std::vector<TrendCategory>> get_trends(App& app) {
    auto pool = TRY(require_unlocked(app));
    // The current window runs from the first of this month to today inclusive, in UTC; the
    // previous window is the whole of last month.
    const TrendWindows w = trend_windows(tavolen::clock().today_utc());

    const std::string current_sql = std::string(kCategoryTotals) + std::string(kLargestFirst);
    auto current = TRY(pool->fetch_all<CatRow>(current_sql, tavolen::LOCAL_USER_ID, w.current_start, w.today));
    auto previous =
        TRY(pool->fetch_all<CatRow>(kCategoryTotals, tavolen::LOCAL_USER_ID, w.previous_start, w.previous_end));

    // Uncategorised spending of last month stays out of the map, so this
    // month's "OTHER" only matches a stored "OTHER" code.
    std::unordered_map<std::string, double> previous_totals;
    // GROUP BY yields one row per code, so emplace never meets a duplicate key.
    for (const auto& row : previous)
        if (row.category_primary) previous_totals.emplace(*row.category_primary, row.total);

    std::vector<TrendCategory> trends;
    for (const auto& row : current) {
        // Trends are keyed by the code, so the exclusion check and the lookup of last month's
        // total both use the defaulted code.
        const std::string code = row.category_primary.value_or(std::string(kUncategorised));
        if (excluded_from_trends(code)) continue;
        auto before = previous_totals.find(code);
        // A category with no spending last month gets a previous amount of 0.0. A category spent
        // only last month gives no entry, because the loop walks this month's rows.
        trends.push_back(TrendCategory{tavolen::summary::humanize_category(code), std::fabs(row.total),
                                       before == previous_totals.end() ? 0.0 : std::fabs(before->second)});
    }
    tavolen::log::info(kLogTarget, "get_trends completed",
                       {{"curr_start", w.current_start}, {"curr_end", w.today}, {"categories", trends.size()}});
    return trends;
}

CommandResult<std::vector<AlertEntry>> get_alerts(App& app) {
    auto pool = TRY(require_unlocked(app));
    // The LEFT JOIN keeps entries whose transaction_id matches no transaction, with a null
    // merchant and amount; at most the 20 latest by fired_at are returned.
    return TRY(pool->fetch_all<AlertEntry>(
        "SELECT a.id, a.alert_type, a.transaction_id, a.fired_at, t.merchant_name, t.amount FROM alert_log a "
        "LEFT JOIN transactions t ON t.id = a.transaction_id WHERE a.user_id = ? ORDER BY a.fired_at DESC LIMIT 20",
        tavolen::LOCAL_USER_ID));
}

CommandResult<std::vector<RecurringTransaction>> get_recurring(App& app, const std::optional<std::string>& account_id,
                                                               std::optional<bool> active_only) {
    auto pool = TRY(require_unlocked(app));
    std::string sql = "SELECT * FROM recurring_transactions WHERE user_id = ?";
    tavolen::db::Params params{tavolen::LOCAL_USER_ID};
    if (account_id) {
        sql += " AND account_id = ?";
        params.emplace_back(*account_id);
    }
    // An absent or false active_only returns inactive streams as well.
    if (active_only.value_or(false)) sql += " AND is_active = 1";
    // Streams with no next_expected_date come after every dated one.
    sql += " ORDER BY next_expected_date ASC NULLS LAST";
    auto streams = TRY(pool->fetch_all_with<RecurringTransaction>(sql, params));
    // The page names a stream by its merchant, else its description; a
    // blank one must fall through like a missing one.
    for (auto& stream : streams) {
        // The stored names are replaced in place before the streams are returned.
        stream.merchant_name = tavolen::shown_name(std::move(stream.merchant_name));
        stream.description = tavolen::shown_name(std::move(stream.description));
    }
    return streams;
}

}  // namespace tavolen_lib::commands::data
