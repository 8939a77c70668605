/*
 * Checks that a weekly summary is stored in the store and read back as history. A user has one row
 * per `period_start`: saving the same week again keeps the first id and replaces the other
 * columns. History is returned newest `generated_at` first, capped by the limit, for the asked
 * user only. The fixture gives each test a fresh seeded store and captures its log records.
 */
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "seeded_store.hpp"
#include "summary/summary_json.hpp"
#include "weekly_history/weekly_history.hpp"

namespace tavolen::weekly_history {
namespace {

using summary::CategorySpending;
using summary::SummaryStatus;
using summary::WeeklySummary;
using testing::kLocalUser;
using testing::SeededStore;

// The `period_end` built here is not a real date; persisting still succeeds, so storage accepts
// any text in that column.
WeeklySummary week(const std::string& monday, const std::string& generated_at) {
    WeeklySummary s;
    s.period_start = monday;
    s.period_end = monday.substr(0, 8) + "xx";
    s.net_cash_flow = -0.0;
    s.total_inflow = 10;
    s.total_outflow = 20.5;
    s.status = SummaryStatus::Fine;
    s.notification_text = "line one\nline two ✓";
    s.generated_at = generated_at;
    return s;
}

class WeeklyHistoryTest : public ::testing::Test {
protected:
    void persist(const WeeklySummary& s) {
        auto done = persist_summary(store.pool(), kLocalUser, s);
        ASSERT_TRUE(done) << done.error().display();
    }
    // It throws instead of asserting, because gtest `ASSERT_*` can only be used in functions that
    // return void.
    std::vector<StoredWeeklySummary> history(std::int64_t limit) {
        auto rows = get_history(store.pool(), kLocalUser, limit);
        if (!rows) throw std::runtime_error(rows.error().display());
        return *rows;
    }

    SeededStore store;
    log::Capture logs;
};

TEST_F(WeeklyHistoryTest, StoresTheSummaryColumns) {
    WeeklySummary s = week("2026-03-16", "2026-03-18T08:00:00+00:00");
    s.status = SummaryStatus::HeadsUp;
    s.top_categories = {{"Food & Drink", 612.4, 450}, {"Say \"hi\"", 12, 0}};
    persist(s);
    auto rows = history(12);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    // Thirty-six characters is the length of a hyphenated UUID text form.
    EXPECT_EQ(row.id.size(), 36u);
    EXPECT_EQ(row.user_id, kLocalUser);
    EXPECT_EQ(row.period_start, "2026-03-16");
    EXPECT_EQ(row.status, "heads_up");
    // The categories are stored as JSON text with the same number form as `write_json`, for
    // example 450 written as `450.0`, and with the inner quotes escaped.
    EXPECT_EQ(row.top_categories,
              "[{\"category\":\"Food & Drink\",\"amount\":612.4,\"previous_week_amount\":450.0},"
              "{\"category\":\"Say \\\"hi\\\"\",\"amount\":12.0,\"previous_week_amount\":0.0}]");
    EXPECT_EQ(row.notification_text, s.notification_text);
    EXPECT_EQ(row.generated_at, s.generated_at);
    EXPECT_EQ(row.total_outflow, 20.5);

    // In the command's JSON the list stays a string, its quotes escaped.
    const std::string json = summary::dump_compact(to_json(rows));
    EXPECT_NE(json.find("\"top_categories\":\"[{\\\"category\\\":\\\"Food & Drink\\\""), std::string::npos) << json;
    // Offset 2 means the output starts with `[{"id":`, so `id` is the first key of the first row.
    EXPECT_EQ(json.find("\"id\":"), 2u);

    auto upserted = logs.find("weekly summary upserted");
    ASSERT_EQ(upserted.size(), 1u);
    EXPECT_EQ(upserted[0].target, "tavolen::weekly_history");
    EXPECT_EQ(*upserted[0].field("user_id"), kLocalUser);
}

// The second save for the same Monday changes every other column. Its empty category list replaces
// the stored one with `[]`.
TEST_F(WeeklyHistoryTest, SameWeekKeepsTheFirstIdAndTakesTheNewValues) {
    persist(week("2026-03-16", "2026-03-18T08:00:00+00:00"));
    const std::string first_id = history(12).at(0).id;
    WeeklySummary again = week("2026-03-16", "2026-03-19T08:00:00+00:00");
    again.period_end = "2026-03-22";
    again.total_inflow = 99;
    again.status = SummaryStatus::ActionNeeded;
    again.notification_text = "updated";
    persist(again);

    auto rows = history(12);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, first_id);
    EXPECT_EQ(rows[0].period_end, "2026-03-22");
    EXPECT_EQ(rows[0].total_inflow, 99);
    EXPECT_EQ(rows[0].status, "action_needed");
    EXPECT_EQ(rows[0].top_categories, "[]");
    EXPECT_EQ(rows[0].notification_text, "updated");
    EXPECT_EQ(rows[0].generated_at, "2026-03-19T08:00:00+00:00");
}

// Run 12 comes back first, then 19 down to 9, so the limit keeps 12 of the 20 stored rows.
TEST_F(WeeklyHistoryTest, NewestGenerationFirstAndTheLimit) {
    // 20 weeks generated in week order, then an old week generated again.
    for (int i = 0; i < 20; ++i) {
        char monday[16], generated[40];
        // Four entries per month give `period_start` values on days 1, 8, 15 and 22; the
        // generation seconds run from 00 to 19.
        std::snprintf(monday, sizeof monday, "2025-%02d-%02d", 1 + i / 4, 1 + (i % 4) * 7);
        std::snprintf(generated, sizeof generated, "2026-01-01T00:00:%02d+00:00", i);
        persist(week(monday, generated));
    }
    // The same `period_start` as run 1 with a later timestamp updates that row, so the store still
    // holds 20 rows.
    persist(week("2025-01-08", "2026-02-01T00:00:00+00:00"));

    auto twelve = history(12);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve[0].period_start, "2025-01-08");  // re-generated: moves to the front
    EXPECT_EQ(twelve[1].generated_at, "2026-01-01T00:00:19+00:00");
    // The order is checked by comparing the text directly; this works because every timestamp has
    // the same form and offset.
    for (size_t i = 1; i < twelve.size(); ++i) EXPECT_GT(twelve[i - 1].generated_at, twelve[i].generated_at);

    auto debug = logs.find("weekly history query complete");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].level, log::Level::Debug);
    EXPECT_EQ(debug[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                   {"user_id", kLocalUser}, {"limit", "12"}, {"row_count", "12"}}));

    // A limit of 0 returns nothing, while a negative limit returns all 20 rows.
    EXPECT_TRUE(history(0).empty());
    EXPECT_EQ(history(-1).size(), 20u);
}

// Another user's row with the same `period_start` neither replaces this user's row nor shows up in
// their history.
TEST_F(WeeklyHistoryTest, OtherUsersRowsStayOut) {
    auto done = persist_summary(store.pool(), "11111111-1111-4111-8111-111111111111", week("2026-03-16", "g"));
    ASSERT_TRUE(done);
    persist(week("2026-03-16", "h"));
    auto rows = history(12);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].generated_at, "h");
}

}  // namespace
}  // namespace tavolen::weekly_history
