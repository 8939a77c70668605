/*
 * Pins the wording of the weekly notification and its building blocks: money prints amounts as
 * whole dollars, humanize_category turns category codes into display names, and
 * format_notification_text assembles header, category, bill and closing lines from a
 * WeeklySummary, a count of weeks and a stressed flag. Expected strings are compared whole, so any
 * change of wording, punctuation or line breaks shows here. The count of weeks decides whether the
 * above-average remark appears, and the stressed flag swaps the detail lines for a shorter set.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "summary/category_names.hpp"
#include "summary/notification_text.hpp"

namespace tavolen::summary {
namespace {

TEST(Money, RoundsHalvesAwayDropsSignAndGroupsThousands) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "$0"},           {7.5, "$8"},           {-7.5, "$8"},           {999.49, "$999"},
        {999.5, "$1,000"},   {1005.2, "$1,005"},    {12345.678, "$12,346"}, {-0.0, "$0"},
        {999999.5, "$1,000,000"}, {1234567, "$1,234,567"}, {-9876543210.4, "$9,876,543,210"},
        {std::nan(""), "$0"},
    };
    // Halves round away from zero, so 7.5 and -7.5 both give $8; the sign is dropped, and NaN and
    // -0.0 give $0.
    for (const auto& [x, expected] : cases) EXPECT_EQ(money(x), expected) << x;
}

TEST(Money, NonFiniteAndHugeAmountsSaturate) {
    // The largest signed 64-bit integer: infinities and amounts past it, of either sign, clamp to
    // it.
    const std::string max = "$9,223,372,036,854,775,807";
    EXPECT_EQ(money(std::numeric_limits<double>::infinity()), max);
    EXPECT_EQ(money(-std::numeric_limits<double>::infinity()), max);
    EXPECT_EQ(money(1e300), max);
    EXPECT_EQ(money(-9.3e18), max);
}

TEST(HumanizeCategory, KnownCodesAndFallback) {
    // Codes in the table get fixed names; any other splits at each underscore into words with the
    // first letter upper and the rest lower, by Unicode case rules (ß uppercases to SS), keeping
    // empty parts as extra spaces and passing bytes that form no UTF-8 character through.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"OTHER", "Other"},
        {"TRANSFER_IN", "Transfers In"},
        {"TRANSFER_OUT", "Transfers Out"},
        {"FOOD_AND_DRINK", "Food & Drink"},
        {"RENT_AND_UTILITIES", "Rent & Utilities"},
        {"GOVERNMENT_AND_NON_PROFIT", "Government & Non-Profit"},
        {"GENERAL_MERCHANDISE", "General Merchandise"},
        {"LOAN_DISBURSEMENTS", "Loan Disbursements"},
        {"food_and_drink", "Food And Drink"},
        {"A__B", "A  B"},
        {"_X_", " X "},
        {"", ""},
        {"other ", "Other "},
        {"straße_ÉCOLE", "Straße École"},
        {"ßig", "SSig"},
        {"ΟΔΟΣ", "Οδος"},
        {"ΣΑ", "Σα"},
        {"\xff\xfe_AB", "\xff\xfe Ab"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(humanize_category(code), name) << code;
}

WeeklySummary example() {
    WeeklySummary s;
    s.total_outflow = 1234.5;
    s.total_inflow = 2000;
    // Name, this week's amount and the figure it is compared with: 612.4 / 450 is about 1.36.
    s.top_categories = {{"Food & Drink", 612.4, 450}};
    // 1500 + 80.2 = 1580.2, shown as $1,580.
    s.upcoming_bills = {{"Rent", 1500, "2026-03-20", std::nullopt}, {"Internet", 80.2, "2026-03-21", std::nullopt}};
    s.status = SummaryStatus::HeadsUp;
    return s;
}

TEST(NotificationText, DocumentedExampleInEachStage) {
    // With 10 weeks the category line carries the above-average remark.
    EXPECT_EQ(format_notification_text(example(), 10, false),
              "📊 Your Week: $1,235 out · $2,000 in\n"
              "Food & Drink: $612 this week — running higher than your recent average\n"
              "Rent and Internet due this week ($1,580)\n"
              "Worth a look — spending is running higher than usual");
    // Stressed: the category line and the bill names give way to a plain total of the bills.
    EXPECT_EQ(format_notification_text(example(), 10, true),
              "📊 Your Week: $1,235 out · $2,000 in\n"
              "Here's what you can work with:\n"
              "Upcoming bills: $1,580\n"
              "Focus on covering the essentials — the rest can wait");
    // Two weeks are too few for the remark, so the category line ends at the amount.
    EXPECT_EQ(format_notification_text(example(), 2, false),
              "📊 Your Week: $1,235 out · $2,000 in\n"
              "Food & Drink: $612 this week\n"
              "Rent and Internet due this week ($1,580)\n"
              "Worth a look — spending is running higher than usual");
}

TEST(NotificationText, HeaderVariants) {
    WeeklySummary s;
    // -0.0 out and 0.0 in count as no activity; any inflow brings the amounts back.
    s.total_outflow = -0.0;
    s.total_inflow = 0.0;
    EXPECT_EQ(format_notification_text(s, 0, false),
              "📊 Your Week: No activity yet\nAll good — your accounts look healthy ✓");
    s.total_inflow = 12.3;
    EXPECT_EQ(format_notification_text(s, 0, false),
              "📊 Your Week: $0 out · $12 in\nAll good — your accounts look healthy ✓");
    // The closing line follows the status.
    s.status = SummaryStatus::ActionNeeded;
    EXPECT_EQ(format_notification_text(s, 0, false),
              "📊 Your Week: $0 out · $12 in\nHeads up — upcoming bills are a big share of your balance");
}

TEST(NotificationText, RunningHigherOnlyInPatternsStageAboveTwelveTenths) {
    struct Case {
        std::uint64_t weeks;
        double amount;
        double previous;
        bool ending;
    };
    // The remark needs 4 to 26 weeks inclusive and an amount strictly over 1.2 times the earlier
    // figure: 120 against 100 is exactly 1.2 and misses, and an earlier figure of zero never
    // qualifies.
    const std::vector<Case> cases = {
        {4, 121, 100, true},  {26, 121, 100, true},  {10, 120, 100, false}, {10, 1e6, 0, false},
        {3, 1000, 100, false}, {27, 1000, 100, false}, {0, 1000, 100, false}, {10, 100, 100, false},
    };
    for (const auto& c : cases) {
        WeeklySummary s;
        s.total_outflow = c.amount;
        s.top_categories = {{"Travel", c.amount, c.previous}};
        const std::string text = format_notification_text(s, c.weeks, false);
        EXPECT_EQ(text.find("running higher than your recent average") != std::string::npos, c.ending)
            << c.weeks << " " << c.amount << " " << c.previous << "\n" << text;
    }
}

TEST(NotificationText, BillNamesUseSerialComma) {
    // Two names join with "and"; three or more take commas, with one before "and".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"A"}, "A due this week ($30)"},
        {{"A", "B"}, "A and B due this week ($60)"},
        {{"A", "B", "C"}, "A, B, and C due this week ($90)"},
        {{"A", "B", "C", "Unknown"}, "A, B, C, and Unknown due this week ($120)"},
    };
    for (const auto& [names, line] : cases) {
        WeeklySummary s;
        // Each bill is $30, so the total is 30 times the count.
        for (const auto& name : names) s.upcoming_bills.push_back({name, 30, "2026-03-20", std::nullopt});
        EXPECT_EQ(format_notification_text(s, 0, false),
                  "📊 Your Week: No activity yet\n" + line + "\nAll good — your accounts look healthy ✓");
    }
}

TEST(NotificationText, StressedDropsDetailLines) {
    WeeklySummary s = example();
    // Without bills the stressed text has no bill line at all.
    s.upcoming_bills.clear();
    EXPECT_EQ(format_notification_text(s, 10, true),
              "📊 Your Week: $1,235 out · $2,000 in\n"
              "Here's what you can work with:\n"
              "Focus on covering the essentials — the rest can wait");
}

}  // namespace
}  // namespace tavolen::summary
