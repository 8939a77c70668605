/*
 * Builds one user's weekly summary for the week that contains `day` from database queries, then
 * derives its status, stress signal and notification text. generate_weekly_summary works out the
 * periods, lets read_spending fill the cash flows and categories, then reads bills, subscriptions,
 * cash and weeks since sign-up. Any query error returns at once through TRY. Amounts in
 * transactions are positive for spending and negative for money coming in, which is why inflow
 * sums negatives and net flow is negated.
 */
#include "summary/weekly_summary.hpp"

#include <cmath>
#include <map>
#include <string>

#include "common/text.hpp"
#include "common/time_format.hpp"
#include "db/real_query.hpp"
#include "log/log.hpp"
#include "networth/balances.hpp"
#include "recurring/frequency.hpp"
#include "summary/category_names.hpp"
#include "summary/notification_text.hpp"
#include "summary/summary_rows.hpp"
#include "summary/summary_rules.hpp"

namespace tavolen::summary {
namespace {

// The log target of every message written here.
constexpr std::string_view kTarget = "tavolen::summary";

// Sums all settled transactions of the user between the two bound dates, both ends included.
constexpr std::string_view kNetCashFlowSql =
    "SELECT COALESCE(SUM(amount), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND pending = false AND "
    "user_id = ?";
// Groups by category_primary, falling back to llm_category. Rows with neither fall into one NULL
// group, and only the five largest groups are kept.
constexpr std::string_view kTopCategoriesSql =
    "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
    "WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP BY "
    "COALESCE(category_primary, llm_category) ORDER BY total DESC LIMIT 5";
// Only negative amounts are summed, and ABS turns their sum into a positive inflow.
constexpr std::string_view kInflowSql =
    "SELECT COALESCE(ABS(SUM(amount)), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND amount < 0 AND "
    "pending = false AND user_id = ?";
// The same grouping without the limit, so every category of this week can find last week's amount.
constexpr std::string_view kPreviousCategoriesSql =
    "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
    "WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP BY "
    "COALESCE(category_primary, llm_category) ORDER BY total DESC";
// Outflow streams due inside the window, earliest first.
constexpr std::string_view kUpcomingBillsSql =
    "SELECT merchant_name, amount, next_expected_date, frequency FROM recurring_transactions WHERE stream_type = "
    "'outflow' AND is_active = 1 AND next_expected_date >= ? AND next_expected_date <= ? AND user_id = ? ORDER BY "
    "next_expected_date ASC";
// Every active outflow stream, whatever its next date. The window does not apply to subscriptions.
constexpr std::string_view kSubscriptionsSql =
    "SELECT amount, frequency, next_expected_date FROM recurring_transactions WHERE stream_type = 'outflow' AND "
    "is_active = 1 AND user_id = ?";
constexpr std::string_view kSignupSql = "SELECT created_at FROM users WHERE id = ?";

// Log text of a double: shortest round-trip decimal, whole values with ".0".
std::string decimal_text(double value) {
    std::string text = log::Field("", value).value;
    // The finite check keeps "inf" and "nan" from gaining the suffix.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Previous week's spending: the total over every group, and the per-code
// totals of the groups that have a code.
struct PreviousWeek {
    // Starting at -0.0 means a week with no rows keeps -0.0.
    double total = -0.0;
    std::map<std::string, double, std::less<>> by_code;
};

PreviousWeek previous_week_of(const std::vector<CategoryRow>& rows) {
    PreviousWeek previous;
    for (const auto& row : rows) {
        // The total includes the uncategorised group. by_code leaves it out, and emplace keeps the
        // first row of a code.
        previous.total += row.total;
        if (row.category_primary) previous.by_code.emplace(*row.category_primary, row.total);
    }
    return previous;
}

std::vector<CategorySpending> top_categories_of(const std::vector<CategoryRow>& rows, const PreviousWeek& previous) {
    std::vector<CategorySpending> top;
    for (const auto& row : rows) {
        // The uncategorised group is shown under "OTHER". Its previous amount is found only if
        // last week had a group with that literal code.
        const std::string code = row.category_primary.value_or("OTHER");
        auto before = previous.by_code.find(code);
        top.push_back({humanize_category(code), std::fabs(row.total),
                       before == previous.by_code.end() ? 0.0 : std::fabs(before->second)});
    }
    return top;
}

std::vector<UpcomingBill> bills_of(const std::vector<BillRow>& rows) {
    std::vector<UpcomingBill> bills;
    for (const auto& row : rows)
        bills.push_back({shown_name(row.merchant_name).value_or("Unknown"), std::fabs(row.amount),
                         row.next_expected_date.value_or(""), row.frequency});
    return bills;
}

struct SignupRow {
    std::optional<std::string> created_at;
    static Result<SignupRow, db::DbError> from_row(const db::Row& row) {
        return SignupRow{TRY(row.optional_text("created_at"))};
    }
};

// Whole weeks since the user was created; 0, with a warning, when the user
// row or its creation time cannot be used.
Result<std::uint64_t, db::DbError> weeks_since_signup(db::Pool& pool, std::string_view user_id,
                                                      date::year_month_day day) {
    // fetch_optional gives an empty result when no user row matches, which then counts as 0 weeks.
    auto row = TRY(pool.fetch_optional<SignupRow>(kSignupSql, user_id));
    if (!row || !row->created_at) {
        log::warn(kTarget, "users.created_at is NULL or user not found, defaulting to Mirror stage (0 weeks)",
                  {{"user_id", user_id}});
        return std::uint64_t{0};
    }
    auto signup = signup_date(*row->created_at);
    if (!signup) {
        log::warn(kTarget, "created_at parse failed, defaulting to Mirror stage (0 weeks)",
                  {{"user_id", user_id}, {"raw_created_at", *row->created_at}});
        return std::uint64_t{0};
    }
    return weeks_between(*signup, day);
}

// The summarised week, the week before and the bill window, as bound text.
struct Periods {
    std::string start, end;
    std::string previous_start, previous_end;
    std::string window_start, window_end;
};

Periods periods_of(date::year_month_day day) {
    const auto [monday, sunday] = week_boundaries(day);
    // The day before Monday is the previous Sunday, so its week is exactly the week before.
    const auto [previous_monday, previous_sunday] =
        week_boundaries(date::year_month_day{date::sys_days{monday} - date::days{1}});
    return {format_date(monday),          format_date(sunday),
            format_date(previous_monday), format_date(previous_sunday),
            format_date(day),             format_date(date::year_month_day{date::sys_days{day} + date::days{7}})};
}

// Fills the cash flows and categories; answers the previous week's spending
// total and whether this week had any spending at all.
struct SpendingFacts {
    double previous_week_total;
    bool empty_week;
};

Result<SpendingFacts, db::DbError> read_spending(db::Pool& pool, const Periods& p, const std::string& user,
                                                 WeeklySummary& summary) {
    // Negating turns the sum into net inflow. For example, 300 spent and 500 received sum to -200,
    // giving +200.
    summary.net_cash_flow = -TRY(db::fetch_real(pool, kNetCashFlowSql, p.start, p.end, user));
    summary.previous_week_cash_flow =
        -TRY(db::fetch_real(pool, kNetCashFlowSql, p.previous_start, p.previous_end, user));

    const auto top_rows = TRY(pool.fetch_all<CategoryRow>(kTopCategoriesSql, p.start, p.end, user));
    // total_outflow adds up only the top five groups, while the previous week's total covers every
    // group. decide_status compares these two.
    summary.total_outflow = -0.0;
    for (const auto& row : top_rows) summary.total_outflow += row.total;
    summary.total_inflow = TRY(db::fetch_real(pool, kInflowSql, p.start, p.end, user));

    const auto previous = previous_week_of(
        TRY(pool.fetch_all<CategoryRow>(kPreviousCategoriesSql, p.previous_start, p.previous_end, user)));
    summary.top_categories = top_categories_of(top_rows, previous);
    // empty_week means no positive-amount transactions, even if there was money coming in.
    return SpendingFacts{previous.total, top_rows.empty()};
}

}  // namespace

AppResult<WeeklySummary> generate_weekly_summary(db::Pool& pool, std::string_view user_id, date::year_month_day day) {
    const Periods p = periods_of(day);
    const std::string user(user_id);

    WeeklySummary summary;
    summary.period_start = p.start;
    summary.period_end = p.end;
    const SpendingFacts spending = TRY(read_spending(pool, p, user, summary));
    summary.upcoming_bills =
        bills_of(TRY(pool.fetch_all<BillRow>(kUpcomingBillsSql, p.window_start, p.window_end, user)));
    // Subscriptions are the monthly total of all active outflow streams.
    summary.total_monthly_subscriptions =
        recurring::monthly_total(TRY(pool.fetch_all<recurring::StreamAmount>(kSubscriptionsSql, user)));
    const double cash = TRY(networth::depository_cash(pool, user));
    // Missing or unreadable sign-up data gives 0 weeks with a warning, not an error.
    const std::uint64_t weeks = TRY(weeks_since_signup(pool, user_id, day));

    // Runs after read_spending and bills_of, because it reads total_outflow, the bills and
    // top_categories that they fill.
    summary.status = decide_status({cash, bills_total(summary.upcoming_bills), !summary.upcoming_bills.empty(),
                                    spending.previous_week_total, summary.total_outflow, &summary.top_categories});
    // An empty week only logs a warning, and the summary is still produced.
    if (spending.empty_week)
        log::warn(kTarget, "No transactions found for weekly summary period",
                  {{"period_start", p.start}, {"period_end", p.end}});
    log::info(kTarget, "Weekly summary generated",
              {{"period_start", p.start},
               {"period_end", p.end},
               {"status", status_log_name(summary.status)},
               {"net_cash_flow", decimal_text(summary.net_cash_flow)},
               {"weeks_since_signup", weeks},
               {"ttm_stage", stage_log_name(stage_for_weeks(weeks))}});

    // Set before the text is formatted, so the whole summary is filled in by then.
    summary.generated_at = now_rfc3339();
    // Uses the same cash figure as the status decision, so both look at one balance.
    const bool stressed = is_stressed(summary, cash);
    log::info(kTarget, "Stress signal computed for weekly summary", {{"user_id", user_id}, {"stressed", stressed}});
    summary.notification_text = format_notification_text(summary, weeks, stressed);
    return summary;
}

}  // namespace tavolen::summary
