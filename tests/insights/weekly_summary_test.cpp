/*
 * Runs `generate_weekly_summary` end to end against a seeded store, with the clock fixed at
 * 2026-03-18T08:00:00.250Z. The tests cover how the period is chosen from a date and how
 * transactions become cash-flow totals and the top categories. They also cover which recurring
 * streams count as bills due, how depository cash drives status and stress, and how the signup
 * time picks the stage. The notification wording, the log records and how a failed database read
 * is returned are checked too. Positive transaction amounts are money out and negative ones money
 * in; net flow is inflow minus outflow.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "log/log.hpp"
#include "seeded_store.hpp"
#include "summary/summary_json.hpp"
#include "summary/weekly_summary.hpp"

namespace tavolen::summary {
namespace {

using testing::kLocalUser;
using testing::SeededStore;
using testing::StreamSeed;

date::year_month_day day(const char* text) { return *parse_date(text); }

// The value is dereferenced unchecked, so the text must be a valid RFC 3339 time.
SysTime instant(const char* rfc3339) { return *parse_rfc3339(rfc3339); }

class WeeklySummaryTest : public ::testing::Test {
protected:
    WeeklySummary generate(const char* date) {
        auto summary = generate_weekly_summary(store.pool(), kLocalUser, day(date));
        if (!summary) throw std::runtime_error(summary.error().display());
        return std::move(*summary);
    }

    // Members are built in declaration order, so the fixed clock exists before the store and log
    // capture. `generated_at` is taken from this instant and keeps the .250 milliseconds.
    ScopedClock clock_{std::make_shared<FixedClock>(instant("2026-03-18T08:00:00.250Z"))};
    SeededStore store;
    log::Capture logs;
};

// A pending transaction in the week is ignored, so the week counts as empty. Net, previous and
// outflow come out as -0.0, while inflow is +0.0.
TEST_F(WeeklySummaryTest, EmptyWeekIsNegativeZeroWithWarningAndNoActivityText) {
    store.add_transaction("2026-03-17", 40, "TRAVEL", std::nullopt, /*pending=*/true);
    const WeeklySummary s = generate("2026-03-18");
    EXPECT_EQ(s.period_start, "2026-03-16");
    EXPECT_EQ(s.period_end, "2026-03-22");
    EXPECT_TRUE(s.net_cash_flow == 0.0 && std::signbit(s.net_cash_flow));
    EXPECT_TRUE(s.previous_week_cash_flow == 0.0 && std::signbit(s.previous_week_cash_flow));
    EXPECT_TRUE(s.total_outflow == 0.0 && std::signbit(s.total_outflow));
    EXPECT_EQ(s.total_inflow, 0.0);
    EXPECT_FALSE(std::signbit(s.total_inflow));
    EXPECT_TRUE(s.top_categories.empty());
    EXPECT_EQ(s.status, SummaryStatus::Fine);
    EXPECT_EQ(s.generated_at, "2026-03-18T08:00:00.250+00:00");
    EXPECT_EQ(s.notification_text, "📊 Your Week: No activity yet\nAll good — your accounts look healthy ✓");
    EXPECT_NE(write_json(s).find("\"net_cash_flow\":-0.0,\"previous_week_cash_flow\":-0.0"), std::string::npos);

    auto warnings = logs.find("No transactions found for weekly summary period");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, log::Level::Warn);
    EXPECT_EQ(*warnings[0].field("period_start"), "2026-03-16");
    EXPECT_EQ(*warnings[0].field("period_end"), "2026-03-22");

    auto generated = logs.find("Weekly summary generated");
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(generated[0].target, "tavolen::summary");
    // The log writes the status as its variant name (`Fine`), while the JSON uses `fine`. Net flow
    // is logged in its `-0.0` text form.
    const std::vector<std::pair<std::string, std::string>> expected_fields = {
        {"period_start", "2026-03-16"}, {"period_end", "2026-03-22"}, {"status", "Fine"},
        {"net_cash_flow", "-0.0"},      {"weeks_since_signup", "0"},  {"ttm_stage", "Mirror"}};
    EXPECT_EQ(generated[0].fields, expected_fields);
}

// This week has 10 + 20 = 30 out and 100.5 in, so net is 100.5 - 30 = 70.5. Last week has 7 + 3 =
// 10 out, so net is -10. The transactions on 03-08 and 03-23 fall outside both weeks. Every
// summary date in the week gives the same result.
TEST_F(WeeklySummaryTest, WeekRunsMondayToSundayWhateverTheSummaryDate) {
    store.add_transaction("2026-03-08", 1000, "TRAVEL");  // two weeks before: ignored
    store.add_transaction("2026-03-09", 7, "TRAVEL");     // previous week's Monday
    store.add_transaction("2026-03-15", 3, "TRAVEL");     // previous week's Sunday
    store.add_transaction("2026-03-16", 10, "TRAVEL");    // Monday
    store.add_transaction("2026-03-22", 20, "TRAVEL");    // Sunday
    store.add_transaction("2026-03-22", -100.5);          // money in
    store.add_transaction("2026-03-23", 500, "TRAVEL");   // next Monday: ignored
    for (const char* date : {"2026-03-16", "2026-03-19", "2026-03-22"}) {
        const WeeklySummary s = generate(date);
        EXPECT_EQ(s.period_start, "2026-03-16") << date;
        EXPECT_EQ(s.period_end, "2026-03-22") << date;
        EXPECT_DOUBLE_EQ(s.net_cash_flow, 70.5) << date;
        EXPECT_DOUBLE_EQ(s.previous_week_cash_flow, -10) << date;
        EXPECT_DOUBLE_EQ(s.total_inflow, 100.5) << date;
        EXPECT_DOUBLE_EQ(s.total_outflow, 30) << date;
        ASSERT_EQ(s.top_categories.size(), 1u) << date;
        EXPECT_EQ(s.top_categories[0], (CategorySpending{"Travel", 30, 10})) << date;
    }
}

// Labels are title-cased, with `AND` written as `&`. A transaction with no primary category uses
// the reviewed one passed as the fourth argument. MEDICAL at 100 is the sixth group, so it is
// dropped from both the list and `total_outflow` (600 + 500 + 400 + 300 + 200).
TEST_F(WeeklySummaryTest, TopFiveCategoriesAndHowThePreviousWeekMatches) {
    // This week: six groups; the smallest is left out of the list and the total.
    store.add_transaction("2026-03-16", 600, "FOOD_AND_DRINK");
    store.add_transaction("2026-03-17", 500, std::nullopt, "RENT_AND_UTILITIES");  // reviewed category
    store.add_transaction("2026-03-17", 400);                                      // no category at all
    store.add_transaction("2026-03-18", 300, "TRAVEL");
    store.add_transaction("2026-03-18", 200, "LOAN_DISBURSEMENTS");
    store.add_transaction("2026-03-19", 100, "MEDICAL");
    // Previous week: an uncategorised group (never matched) and a literal OTHER.
    store.add_transaction("2026-03-10", 250, "FOOD_AND_DRINK");
    store.add_transaction("2026-03-11", 999);
    store.add_transaction("2026-03-12", 45, "OTHER");

    const WeeklySummary s = generate("2026-03-18");
    // Other's previous amount of 45 comes only from the literal OTHER row; the uncategorised 999
    // is not matched.
    const std::vector<CategorySpending> expected = {{"Food & Drink", 600, 250},
                                                    {"Rent & Utilities", 500, 0},
                                                    {"Other", 400, 45},
                                                    {"Travel", 300, 0},
                                                    {"Loan Disbursements", 200, 0}};
    EXPECT_EQ(s.top_categories, expected);
    EXPECT_DOUBLE_EQ(s.total_outflow, 2000);
    // 2000 > 1.25 * (250 + 999 + 45) and Food & Drink is 2.4 times last week.
    EXPECT_EQ(s.status, SummaryStatus::HeadsUp);
    EXPECT_TRUE(logs.find("No transactions found").empty());
}

// Spending with no category becomes "Other" this week. Last week's uncategorised 300 does not
// match it, so the previous amount is 0.
TEST_F(WeeklySummaryTest, UncategorisedSpendingOnlyMatchesALiteralOther) {
    store.add_transaction("2026-03-17", 400);
    store.add_transaction("2026-03-10", 300);
    const WeeklySummary s = generate("2026-03-18");
    ASSERT_EQ(s.top_categories.size(), 1u);
    EXPECT_EQ(s.top_categories[0], (CategorySpending{"Other", 400, 0}));
    // The previous week's total still counts the uncategorised group: 400 is not above 1.25 * 300.
    EXPECT_EQ(s.status, SummaryStatus::HeadsUp);
}

// Bills are due from the summary date through 03-25. The streams on 03-17 and 03-26 fall outside,
// and the paused, inflow and undated streams are also left out. A negative amount shows as its
// magnitude, and a missing name becomes "Unknown". The 100000 of cash keeps the bills far below
// 0.8 of cash.
TEST_F(WeeklySummaryTest, BillWindowIsTheSummaryDateThroughSevenDaysLater) {
    store.add_account("depository", 100000);
    store.add_stream({"Day before", 10, "2026-03-17", "MONTHLY"});
    store.add_stream({"Rent", -1500, "2026-03-18", "MONTHLY"});
    store.add_stream({std::nullopt, 20, "2026-03-25", std::nullopt});
    store.add_stream({"Eighth day", 30, "2026-03-26", "WEEKLY"});
    store.add_stream({"Paused", 40, "2026-03-20", "MONTHLY", "outflow", false});
    store.add_stream({"Salary", 3000, "2026-03-20", "MONTHLY", "inflow"});
    store.add_stream({"Undated", 60, std::nullopt, "MONTHLY"});

    const WeeklySummary s = generate("2026-03-18");
    const std::vector<UpcomingBill> expected = {{"Rent", 1500, "2026-03-18", std::string("MONTHLY")},
                                                {"Unknown", 20, "2026-03-25", std::nullopt}};
    EXPECT_EQ(s.upcoming_bills, expected);
    // Every active outflow a month: 10 + 1500 + 20 (no frequency: once) + 30 weekly (× 52 / 12) + 60.
    EXPECT_DOUBLE_EQ(s.total_monthly_subscriptions, 1720);
    EXPECT_NE(s.notification_text.find("Rent and Unknown due this week ($1,520)"), std::string::npos)
        << s.notification_text;
}

// An empty or whitespace-only name becomes "Unknown", while a name with text keeps its spaces.
// Three names are joined as "A, B, and C", and the total shown is 25 + 10 + 40 = 75.
TEST_F(WeeklySummaryTest, ABlankMerchantNameIsNamedAsAMissingOne) {
    store.add_account("depository", 100000);
    store.add_stream({"", 25, "2026-03-19", "MONTHLY"});
    store.add_stream({" \t ", 10, "2026-03-20", "MONTHLY"});
    store.add_stream({" Gym ", 40, "2026-03-21", "MONTHLY"});  // a name with text keeps its spaces
    const WeeklySummary s = generate("2026-03-18");
    const std::vector<UpcomingBill> expected = {{"Unknown", 25, "2026-03-19", std::string("MONTHLY")},
                                                {"Unknown", 10, "2026-03-20", std::string("MONTHLY")},
                                                {" Gym ", 40, "2026-03-21", std::string("MONTHLY")}};
    EXPECT_EQ(s.upcoming_bills, expected);
    EXPECT_EQ(s.notification_text,
              "📊 Your Week: No activity yet\nUnknown, Unknown, and  Gym  due this week ($75)\n"
              "All good — your accounts look healthy ✓");

    // One bill alone: the line that read " due this week ($25)".
    SeededStore alone;
    alone.add_account("depository", 1000);
    alone.add_stream({"", 25, "2026-03-19", "MONTHLY"});
    auto single = generate_weekly_summary(alone.pool(), kLocalUser, day("2026-03-18"));
    ASSERT_TRUE(single) << single.error().display();
    EXPECT_EQ(single->notification_text,
              "📊 Your Week: No activity yet\nUnknown due this week ($25)\nAll good — your accounts look healthy ✓");
}

// Cash is the sum over depository accounts of each one's available balance, or its current balance
// when none is available. An account with neither balance adds nothing.
TEST_F(WeeklySummaryTest, BillsAgainstDepositoryCash) {
    struct Account {
        std::string type;
        std::optional<double> available;
        // The default current balance of 12345 must be ignored whenever an available balance is
        // present. Otherwise the first case would be 600 + 400 = 1000 plus extra cash.
        std::optional<double> current = 12345.0;
    };
    struct Case {
        const char* name;
        std::vector<Account> accounts;
        double bill;
        SummaryStatus status;
        bool stressed;
    };
    // With the credit account out, 900 of 1000 is 0.9. In the mixed case, 300 available plus 700
    // current make 1000 of cash, and 400 of that is 0.4.
    const std::vector<Case> cases = {
        {"801 of 1000", {{"depository", 600}, {"depository", 400}}, 801, SummaryStatus::ActionNeeded, true},
        {"exactly 0.8", {{"depository", 1000}}, 800, SummaryStatus::Fine, false},
        {"other account types never count", {{"credit", 5000}, {"depository", 1000}}, 900,
         SummaryStatus::ActionNeeded, true},
        {"no available balance: the current one is the cash", {{"depository", std::nullopt, 1000}}, 900,
         SummaryStatus::ActionNeeded, true},
        {"available and no current, current and no available: 400 of 1000",
         {{"depository", 300, std::nullopt}, {"depository", std::nullopt, 700}}, 400, SummaryStatus::Fine, false},
        {"neither balance is no cash", {{"depository", std::nullopt, std::nullopt}}, 900, SummaryStatus::Fine, false},
        {"overdrawn with a bill due", {{"depository", -20}}, 5, SummaryStatus::ActionNeeded, true},
    };
    for (const auto& c : cases) {
        // Each case gets its own store, but the log capture is shared, so `back()` reads the
        // record from the latest run.
        SeededStore fresh;
        for (const auto& a : c.accounts) fresh.add_account(a.type, a.available, a.current);
        fresh.add_stream({"Rent", c.bill, "2026-03-20", "MONTHLY"});
        auto s = generate_weekly_summary(fresh.pool(), kLocalUser, day("2026-03-18"));
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->status, c.status) << c.name;
        // The line "Here's what you can work with:" appears only when the case is stressed.
        EXPECT_EQ(s->notification_text.find("Here's what you can work with:") != std::string::npos, c.stressed)
            << c.name << "\n" << s->notification_text;
        auto stress = logs.find("Stress signal computed for weekly summary");
        ASSERT_FALSE(stress.empty());
        EXPECT_EQ(*stress.back().field("stressed"), c.stressed ? "true" : "false") << c.name;
        EXPECT_EQ(*stress.back().field("user_id"), kLocalUser);
    }
}

// Spending of 50 is not above 1.25 × 60 = 75, so status stays Fine. Both weeks' net flows (-50 and
// -60) are negative, so the summary is stressed, and the stress lines replace the "All good" line.
TEST_F(WeeklySummaryTest, TwoWeeksOfNetOutflowAreStressedEvenWhenFine) {
    store.add_transaction("2026-03-17", 50, "TRAVEL");
    store.add_transaction("2026-03-10", 60, "TRAVEL");
    const WeeklySummary s = generate("2026-03-18");
    EXPECT_EQ(s.status, SummaryStatus::Fine);
    EXPECT_EQ(s.notification_text,
              "📊 Your Week: $50 out · $0 in\nHere's what you can work with:\n"
              "Focus on covering the essentials — the rest can wait");
}

TEST_F(WeeklySummaryTest, StageFromTheUsersCreationTime) {
    struct Case {
        std::optional<std::string> created_at;  // nullopt: no user row
        std::string weeks;
        std::string stage;
        std::string warning;
    };
    // 188 days is 26 full weeks (182) and 189 days is 27. A signup after the summary date counts
    // as 0 weeks with no warning. A date the parser cannot read, or a missing user, falls back to
    // Mirror with a warning.
    const std::vector<Case> cases = {
        {"2026-02-18 09:00:00", "4", "Patterns", ""},  // 28 days before
        {"2026-02-19 09:00:00", "3", "Mirror", ""},    // 27 days
        {"2026-02-18T23:00:00-05:00", "4", "Patterns", ""},
        {"2025-09-17 00:00:00", "26", "Patterns", ""},
        {"2025-09-11 00:00:00", "26", "Patterns", ""},  // 188 days
        {"2025-09-10 00:00:00", "27", "Consequence", ""},
        {"2026-04-01 00:00:00", "0", "Mirror", ""},  // after the summary date: no warning
        {"18/02/2026", "0", "Mirror", "created_at parse failed, defaulting to Mirror stage (0 weeks)"},
        {std::nullopt, "0", "Mirror",
         "users.created_at is NULL or user not found, defaulting to Mirror stage (0 weeks)"},
    };
    for (const auto& c : cases) {
        SeededStore fresh;
        if (c.created_at)
            fresh.set_signup(*c.created_at);
        else
            fresh.remove_user();
        // Clearing the logs makes each case's searches see only its own run.
        logs.clear();
        ASSERT_TRUE(generate_weekly_summary(fresh.pool(), kLocalUser, day("2026-03-18")));
        auto generated = logs.find("Weekly summary generated");
        ASSERT_EQ(generated.size(), 1u);
        const std::string label = c.created_at.value_or("no user");
        EXPECT_EQ(*generated[0].field("weeks_since_signup"), c.weeks) << label;
        EXPECT_EQ(*generated[0].field("ttm_stage"), c.stage) << label;
        auto warnings = logs.find("defaulting to Mirror stage");
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << label;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << label;
            EXPECT_EQ(warnings[0].message, c.warning);
            EXPECT_EQ(*warnings[0].field("user_id"), kLocalUser);
            if (c.created_at) {
                EXPECT_EQ(*warnings[0].field("raw_created_at"), *c.created_at);
            }
        }
    }
}

// 2026-01-01 to 2026-03-18 is 76 days, which is 10 weeks, so the stage is Patterns. Last week's
// net is 200 - 100 = +100, so this week is not stressed and the rising-category line is shown.
TEST_F(WeeklySummaryTest, PatternsStageWordsRisingSpending) {
    store.set_signup("2026-01-01 00:00:00");  // 10 weeks
    store.add_transaction("2026-03-17", 130, "TRAVEL");
    store.add_transaction("2026-03-10", 100, "TRAVEL");
    store.add_transaction("2026-03-10", -200);
    const WeeklySummary s = generate("2026-03-18");
    EXPECT_EQ(s.status, SummaryStatus::HeadsUp);  // 130 > 1.25 * 100
    EXPECT_EQ(s.notification_text,
              "📊 Your Week: $130 out · $0 in\n"
              "Travel: $130 this week — running higher than your recent average\n"
              "Worth a look — spending is running higher than usual");
}

// Storing a blob in `category_primary`, where the code reads text, makes the read fail. The error
// comes back as a Database error that names the column, and the "generated" log is never written.
TEST_F(WeeklySummaryTest, UnreadableRowFailsWithTheDatabaseError) {
    store.exec("INSERT INTO transactions (id, account_id, amount, date, name, category_primary, created_at, "
               "updated_at) VALUES ('t1', ?, 5, '2026-03-17', 'x', X'00', 'c', 'u')",
               {store.default_account()});
    auto s = generate_weekly_summary(store.pool(), kLocalUser, day("2026-03-18"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(s.error().display().rfind("Database error: ", 0), 0u) << s.error().display();
    EXPECT_NE(s.error().display().find("category_primary"), std::string::npos) << s.error().display();
    EXPECT_TRUE(logs.find("Weekly summary generated").empty());
}

// The transaction sits on the default account but carries the other user's id. Leaving it out
// shows that rows are filtered by the transaction's own `user_id`.
TEST_F(WeeklySummaryTest, OtherUsersRowsAreNotCounted) {
    const std::string other = "11111111-1111-4111-8111-111111111111";
    store.add_account("depository", 10, std::nullopt, other);
    store.exec("INSERT INTO transactions (id, account_id, amount, date, name, created_at, updated_at, user_id) "
               "VALUES ('t2', ?, 5, '2026-03-17', 'x', 'c', 'u', ?)",
               {store.default_account(), other});
    const WeeklySummary s = generate("2026-03-18");
    EXPECT_TRUE(s.top_categories.empty());
    EXPECT_EQ(s.status, SummaryStatus::Fine);
}

}  // namespace
}  // namespace tavolen::summary
