/*
 * Checks the summary rule functions directly with small tables. They cover the Monday-to-Sunday
 * week around a date, which status the bill and spending thresholds choose, when a summary counts
 * as stressed, the empty bill total, the stage for a number of weeks, and the week count from a
 * stored signup time. Each table row is a boundary value with the expected outcome, and a failure
 * prints that row's label.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "summary/summary_rules.hpp"

namespace tavolen::summary {
namespace {

// The parse result is dereferenced unchecked, so only valid date literals may be passed in.
date::year_month_day day(const char* text) { return *parse_date(text); }

// The table includes a week that crosses a year end and a week that contains 29 February.
TEST(WeekBoundaries, MondayToSunday) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"2026-03-16", "2026-03-16", "2026-03-22"},  // Monday
        {"2026-03-22", "2026-03-16", "2026-03-22"},  // Sunday
        {"2026-03-18", "2026-03-16", "2026-03-22"},
        {"2026-01-01", "2025-12-29", "2026-01-04"},  // across the year
        {"2024-02-29", "2024-02-26", "2024-03-03"},
    };
    for (const auto& [given, monday, sunday] : cases) {
        auto [start, end] = week_boundaries(day(given));
        EXPECT_EQ(format_date(start), monday) << given;
        EXPECT_EQ(format_date(end), sunday) << given;
    }
}

// The fields follow the order of `StatusInputs` as built below, except the name and expected
// result.
struct StatusCase {
    const char* name;
    double cash;
    double bills;
    bool has_bills;
    double previous_total;
    double outflow;
    std::vector<CategorySpending> top;
    SummaryStatus expected;
};

// Every threshold is strict. Bills above 0.8 of positive cash, or any bill while cash is negative,
// give ActionNeeded. Outflow above 1.25 of last week's total, or a category above 1.5 of its
// previous amount, gives HeadsUp. A zero previous total or amount never triggers. NaN fails every
// comparison, so it stays Fine. When both kinds fire, ActionNeeded wins.
TEST(Status, RulesAtTheirThresholds) {
    using S = SummaryStatus;
    const std::vector<StatusCase> cases = {
        {"bills exactly 0.8 of cash", 1000, 800, true, -0.0, -0.0, {}, S::Fine},
        {"bills above 0.8 of cash", 1000, 801, true, -0.0, -0.0, {}, S::ActionNeeded},
        {"no cash", 0, 801, true, -0.0, -0.0, {}, S::Fine},
        {"overdrawn with bills", -50, 0, true, -0.0, -0.0, {}, S::ActionNeeded},
        {"overdrawn without bills", -50, -0.0, false, -0.0, -0.0, {}, S::Fine},
        {"outflow exactly 1.25 of last week", 1000, -0.0, false, 100, 125, {}, S::Fine},
        {"outflow above 1.25 of last week", 1000, -0.0, false, 100, 125.01, {}, S::HeadsUp},
        {"empty previous week", 1000, -0.0, false, -0.0, 500, {{"A", 500, 0}}, S::Fine},
        {"category exactly 1.5", 1000, -0.0, false, 1000, 150, {{"A", 150, 100}}, S::Fine},
        {"category above 1.5", 1000, -0.0, false, 1000, 150.5, {{"A", 150.5, 100}}, S::HeadsUp},
        {"any category counts", 1000, -0.0, false, 1000, 300, {{"A", 100, 100}, {"B", 200, 10}}, S::HeadsUp},
        {"bills win over spending", 100, 90, true, 1, 1000, {{"A", 1000, 1}}, S::ActionNeeded},
        {"NaN never triggers", std::nan(""), 5, true, std::nan(""), 5, {{"A", std::nan(""), 1}}, S::Fine},
    };
    for (const auto& c : cases) {
        // `top` is passed by pointer into the case table, which outlives the call.
        StatusInputs in{c.cash, c.bills, c.has_bills, c.previous_total, c.outflow, &c.top};
        EXPECT_EQ(decide_status(in), c.expected) << c.name;
    }
}

// Stressed means bills above 0.8 of positive cash, any bill while overdrawn, or both weeks' net
// flow strictly below zero. The row with the previous week at 0 is not stressed, and neither is
// the row with -0.0.
TEST(Stress, BillsShareOrTwoNegativeWeeks) {
    struct Case {
        const char* name;
        double cash;
        std::vector<double> bills;
        double net;
        double previous;
        bool stressed;
    };
    const std::vector<Case> cases = {
        {"bills exactly 0.8", 1000, {500, 300}, 1, 1, false},
        {"bills 801 of 1000", 1000, {801}, 1, 1, true},
        {"no cash", 0, {801}, 1, 1, false},
        {"overdrawn with a bill", -1, {10}, 1, 1, true},
        {"overdrawn without bills", -1, {}, 1, 1, false},
        {"both weeks negative", 1000, {}, -1, -0.5, true},
        {"only this week negative", 1000, {}, -1, 0, false},
        {"negative zero is not negative", 1000, {}, -0.0, -0.0, false},
    };
    for (const auto& c : cases) {
        WeeklySummary s;
        // Only the amounts matter to the check, so every bill gets the same name and date.
        for (double amount : c.bills) s.upcoming_bills.push_back({"X", amount, "2026-03-20", std::nullopt});
        s.net_cash_flow = c.net;
        s.previous_week_cash_flow = c.previous;
        EXPECT_EQ(is_stressed(s, c.cash), c.stressed) << c.name;
    }
}

TEST(BillsTotal, EmptyIsNegativeZero) {
    // An empty total carries the sign bit, which matches the negative zero an empty week shows
    // elsewhere; two bills add normally, 1.5 + 2 = 3.5.
    EXPECT_TRUE(std::signbit(bills_total({})));
    EXPECT_EQ(bills_total({{"A", 1.5, "", std::nullopt}, {"B", 2, "", std::nullopt}}), 3.5);
}

TEST(Stage, Boundaries) {
    // The stages are weeks 0–3 Mirror, 4–26 Patterns and 27 onward Consequence.
    const std::vector<std::pair<std::uint64_t, TtmStage>> cases = {
        {0, TtmStage::Mirror},    {3, TtmStage::Mirror},       {4, TtmStage::Patterns},
        {26, TtmStage::Patterns}, {27, TtmStage::Consequence}, {500, TtmStage::Consequence},
    };
    for (const auto& [weeks, stage] : cases) EXPECT_EQ(stage_for_weeks(weeks), stage) << weeks;
}

// `signup_date` takes either the `YYYY-MM-DD HH:MM:SS` form or RFC 3339 with an offset or `Z`, and
// uses the date as written. A bare date, fractional seconds in the space form, or any other text
// gives nullopt. Whole weeks round down: 2025-09-21 to 2026-03-29 is 189 days, which gives 27.
TEST(Signup, WeeksFromEitherStoredForm) {
    const auto today = day("2026-03-29");
    struct Case {
        const char* created_at;
        std::optional<std::uint64_t> weeks;
    };
    const std::vector<Case> cases = {
        {"2026-03-01 23:59:59", 4},          // 28 days
        {"2026-03-02 00:00:00", 3},          // 27 days
        {"2026-03-01T23:30:00-05:00", 4},    // the date as written, not the UTC date
        {"2026-03-02T01:00:00+05:00", 3},
        {"2026-03-01T10:00:00Z", 4},
        {"2026-04-05 00:00:00", 0},          // after the summary date
        {"2025-09-21 08:00:00", 27},
        {"2026-03-01", std::nullopt},
        {"2026-03-01 10:00:00.5", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto signup = signup_date(c.created_at);
        // Both sides must agree on presence before `*c.weeks` is dereferenced.
        ASSERT_EQ(signup.has_value(), c.weeks.has_value()) << c.created_at;
        if (signup) {
            EXPECT_EQ(weeks_between(*signup, today), *c.weeks) << c.created_at;
        }
    }
}

}  // namespace
}  // namespace tavolen::summary
