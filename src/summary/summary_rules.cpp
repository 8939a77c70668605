/*
 * Holds the summary's pure decisions over dates and amounts: week bounds, whether bills press on
 * cash, status, stress, weeks since sign-up, and reading a creation time. Nothing here touches the
 * database.
 */
#include "summary/summary_rules.hpp"

#include <sstream>
#include <string>

#include "common/time_format.hpp"

namespace tavolen::summary {

std::pair<date::year_month_day, date::year_month_day> week_boundaries(date::year_month_day day) {
    const date::sys_days days{day};
    const date::weekday weekday{days};
    // Weekday subtraction wraps into 0..6, so a Sunday gives 6 and falls in the week that began
    // six days earlier.
    const auto since_monday = (weekday - date::Monday).count();
    const date::sys_days monday = days - date::days{since_monday};
    return {date::year_month_day{monday}, date::year_month_day{monday + date::days{6}}};
}

double bills_total(const std::vector<UpcomingBill>& bills) {
    double total = -0.0;
    for (const auto& bill : bills) total += bill.amount;
    return total;
}

bool bills_threaten_cash(double depository_cash, double bills_total, bool has_bills) {
    // With 1000 in cash, bills of 850 exceed 800 and threaten. With exactly zero cash, bills never
    // threaten.
    if (depository_cash > 0.0) return bills_total > 0.8 * depository_cash;
    return depository_cash < 0.0 && has_bills;
}

SummaryStatus decide_status(const StatusInputs& in) {
    // The cash check comes first, so ActionNeeded wins over any HeadsUp rule.
    if (bills_threaten_cash(in.depository_cash, in.bills_total, in.has_bills)) return SummaryStatus::ActionNeeded;
    // With 100 spent last week, an outflow above 125 gives HeadsUp. A previous total of zero or
    // less never triggers this.
    if (in.previous_week_total > 0.0 && in.total_outflow > 1.25 * in.previous_week_total) return SummaryStatus::HeadsUp;
    if (in.top_categories) {
        // A category with no spending last week has a previous amount of 0 and never triggers the
        // 1.5x rule.
        for (const auto& category : *in.top_categories)
            if (category.previous_week_amount > 0.0 && category.amount > 1.5 * category.previous_week_amount)
                return SummaryStatus::HeadsUp;
    }
    return SummaryStatus::Fine;
}

bool is_stressed(const WeeklySummary& summary, double depository_cash) {
    const auto& bills = summary.upcoming_bills;
    if (bills_threaten_cash(depository_cash, bills_total(bills), !bills.empty())) return true;
    // Two weeks in a row with money going out on balance count as stress even when the bills are
    // fine.
    return summary.net_cash_flow < 0.0 && summary.previous_week_cash_flow < 0.0;
}

std::uint64_t weeks_between(date::year_month_day signup, date::year_month_day day) {
    const auto days = (date::sys_days{day} - date::sys_days{signup}).count();
    if (days < 0) return 0;
    // Integer division rounds down, so 13 days gives 1 week.
    return static_cast<std::uint64_t>(days / 7);
}

std::optional<date::year_month_day> signup_date(std::string_view created_at) {
    {
        // The stored database form is tried first, and the RFC 3339 form only if parsing fails or
        // text is left over.
        std::istringstream in{std::string(created_at)};
        date::sys_seconds tp;
        in >> date::parse("%Y-%m-%d %H:%M:%S", tp);
        // The whole text must be the date-time, nothing after it.
        if (!in.fail() && in.peek() == std::char_traits<char>::eof())
            return date::year_month_day{date::floor<date::days>(tp)};
    }
    // Once the whole text passes as RFC 3339, its first ten characters are read as the date, so
    // the offset never shifts the day.
    if (parse_rfc3339(created_at)) return parse_date(created_at.substr(0, 10));
    return std::nullopt;
}

}  // namespace tavolen::summary
