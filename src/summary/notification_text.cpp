/*
 * Builds the weekly summary's notification text as lines joined by newlines. A header gives the
 * week's outflow and inflow. The stressed variant follows it with only the bills total and a
 * reassurance; otherwise come the top category, the upcoming bills by merchant name and a status
 * line. Amounts go through money, which rounds to whole dollars, groups thousands with commas and
 * shows no sign.
 */
#include "summary/notification_text.hpp"

#include "summary/summary_rules.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace tavolen::summary {
namespace {

// |round(x)| as an integer; NaN is 0 and magnitudes beyond the signed
// 64-bit range are held at its maximum rather than overflowing.
std::uint64_t rounded_magnitude(double amount) {
    if (std::isnan(amount)) return 0;
    const double magnitude = std::fabs(std::round(amount));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // 9223372036854775808.0 is 2^63, the first double past the int64 maximum, so 1e19 and infinity
    // both come back as 9223372036854775807.
    if (magnitude >= 9223372036854775808.0) return kMax;
    return static_cast<std::uint64_t>(magnitude);
}

// Expects at least one bill (callers check for empty). Three or more get a serial comma: "A, B,
// and C".
std::string join_names(const std::vector<UpcomingBill>& bills) {
    if (bills.size() == 1) return bills[0].merchant_name;
    if (bills.size() == 2) return bills[0].merchant_name + " and " + bills[1].merchant_name;
    std::string names;
    for (size_t i = 0; i + 1 < bills.size(); ++i) {
        if (i > 0) names += ", ";
        names += bills[i].merchant_name;
    }
    return names + ", and " + bills.back().merchant_name;
}


std::string header_line(const WeeklySummary& summary) {
    // Either total being nonzero counts as activity; only both exactly zero gives the "no
    // activity" line.
    if (summary.total_outflow != 0.0 || summary.total_inflow != 0.0)
        return "📊 Your Week: " + money(summary.total_outflow) + " out · " + money(summary.total_inflow) + " in";
    return "📊 Your Week: No activity yet";
}

std::string category_line(const CategorySpending& top, TtmStage stage) {
    std::string line = top.category + ": " + money(top.amount) + " this week";
    // Only at the Patterns stage and only when last week had spending: the note needs more than
    // 20% above it. 130 against 100 (limit 120) adds it, and 120 does not.
    if (stage == TtmStage::Patterns && top.previous_week_amount > 0.0 &&
        top.amount > 1.2 * top.previous_week_amount)
        line += " — running higher than your recent average";
    return line;
}

std::string_view status_line(SummaryStatus status) {
    switch (status) {
        case SummaryStatus::Fine: return "All good — your accounts look healthy ✓";
        case SummaryStatus::HeadsUp: return "Worth a look — spending is running higher than usual";
        case SummaryStatus::ActionNeeded: return "Heads up — upcoming bills are a big share of your balance";
    }
    // Reached only for a value outside the named cases of the switch.
    return "";
}

}  // namespace

std::string money(double amount) {
    const std::string digits = std::to_string(rounded_magnitude(amount));
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit, other than the first, whose count of remaining digits
        // (itself included) is a multiple of 3: "1234567" becomes "1,234,567". money(-1234.5)
        // rounds half away from zero to -1235 and shows "$1,235".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return "$" + grouped;
}

// weeks_since_signup only picks the stage for the category note, so the stressed variant ignores
// it. Only the front entry of top_categories is shown.
std::string format_notification_text(const WeeklySummary& summary, std::uint64_t weeks_since_signup, bool stressed) {
    std::vector<std::string> lines{header_line(summary)};
    const auto& bills = summary.upcoming_bills;
    if (stressed) {
        lines.emplace_back("Here's what you can work with:");
        if (!bills.empty()) lines.push_back("Upcoming bills: " + money(bills_total(bills)));
        lines.emplace_back("Focus on covering the essentials — the rest can wait");
    } else {
        if (!summary.top_categories.empty())
            lines.push_back(category_line(summary.top_categories.front(), stage_for_weeks(weeks_since_signup)));
        if (!bills.empty()) lines.push_back(join_names(bills) + " due this week (" + money(bills_total(bills)) + ")");
        lines.emplace_back(status_line(summary.status));
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

}  // namespace tavolen::summary
