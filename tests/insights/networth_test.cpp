/*
 * Tests capturing daily net-worth snapshots and reading their history back, against a seeded store
 * with the clock pinned and the log captured. The fixture's pin swaps the global clock, capture
 * records a snapshot for the local user and rows reads every snapshot in capture order, so each
 * test pins, seeds, captures and then inspects rows or the log. A capture replaces the snapshot of
 * the same UTC day, and get_history returns dated points from the start of the day `days` before
 * today through today.
 */
#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "log/log.hpp"
#include "networth/networth.hpp"
#include "seeded_store.hpp"
#include "summary/summary_json.hpp"

namespace tavolen::networth {
namespace {

using testing::kLocalUser;
using testing::SeededStore;

struct SnapshotRow {
    std::string id;
    double total_balance;
    std::string captured_at;
    // Reads the three columns by name; TRY returns the first read error instead of a row.
    static Result<SnapshotRow, db::DbError> from_row(const db::Row& row) {
        return SnapshotRow{TRY(row.text("id")), TRY(row.real("total_balance")), TRY(row.text("captured_at"))};
    }
};

class NetWorthTest : public ::testing::Test {
protected:
    void pin(const char* utc) {
        clock_.reset();  // the old pin restores its predecessor before the new one is set
        clock_ = std::make_unique<ScopedClock>(std::make_shared<FixedClock>(*parse_rfc3339(utc)));
    }
    // Throws rather than asserting, since gtest's ASSERT macros work only in functions returning
    // void.
    std::vector<SnapshotRow> rows() {
        auto all = store.pool().fetch_all<SnapshotRow>("SELECT * FROM balance_snapshots ORDER BY captured_at");
        if (!all) throw std::runtime_error(all.error().display());
        return *all;
    }
    // A failed ASSERT here ends only this helper, not the calling test.
    void capture() {
        auto done = capture_snapshot(store.pool(), kLocalUser);
        ASSERT_TRUE(done) << done.error().display();
    }

    // Declared first, so it is destroyed last: the log capture and the store go before the pinned
    // clock is restored.
    std::unique_ptr<ScopedClock> clock_;
    SeededStore store;
    log::Capture logs;
};

TEST_F(NetWorthTest, CaptureRecordsWhatIsOwnedLessWhatIsOwed) {
    pin("2026-03-18T09:15:30.750Z");
    capture();  // no accounts yet
    auto first = rows();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].total_balance, 0.0);
    // The .750 fraction is dropped, not rounded: 09:15:30.750 is stored as 09:15:30Z.
    EXPECT_EQ(first[0].captured_at, "2026-03-18T09:15:30Z");

    store.add_account("depository", 1200.5, 99);            // the current balance counts
    store.add_account("credit", 3000, 410);                 // 410 owed; 3,000 of unused credit is not money
    store.add_account("investment", std::nullopt, 50000);  // no available balance: the current one counts
    pin("2026-03-18T21:00:00Z");
    capture();
    auto second = rows();
    ASSERT_EQ(second.size(), 1u);  // the day's earlier snapshot was replaced
    // 99 - 410 + 50000 = 49689.
    EXPECT_DOUBLE_EQ(second[0].total_balance, 49689);
    EXPECT_EQ(second[0].captured_at, "2026-03-18T21:00:00Z");
    // The replacing row carries an id of its own.
    EXPECT_NE(second[0].id, first[0].id);

    auto lines = logs.find("balance snapshot captured (row count: 1)");
    // One log line per capture, each with the user as its only field.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].target, "tavolen::networth");
    EXPECT_EQ(lines[0].fields, (std::vector<std::pair<std::string, std::string>>{{"user_id", kLocalUser}}));
}

TEST_F(NetWorthTest, OneSnapshotPerUtcDay) {
    store.add_account("depository", 10);
    pin("2026-03-18T23:59:59Z");
    capture();
    // One second apart but on two UTC days, so both snapshots stay.
    pin("2026-03-19T00:00:00Z");
    capture();
    auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].captured_at, "2026-03-18T23:59:59Z");
    EXPECT_EQ(all[1].captured_at, "2026-03-19T00:00:00Z");
}

TEST_F(NetWorthTest, HistoryCoversTheWholeFirstDayThroughToday) {
    // One snapshot a day for 40 days, each early in its UTC day; now is noon.
    const auto today = date::sys_days{date::year{2026} / 3 / 18};
    for (int back = 0; back < 40; ++back) {
        // Each snapshot lies one second into its UTC day with total 100 + back, so older days have
        // larger totals.
        const auto captured = iso_seconds_z(today - date::days{back} + std::chrono::seconds(1));
        store.exec("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES (?, ?, ?, ?)",
                   {"s" + std::to_string(back), std::string(kLocalUser), 100.0 + back, captured});
    }
    // Another user's snapshot inside the window, which must not appear.
    store.exec("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES ('x', "
               "'11111111-1111-4111-8111-111111111111', 1, '2026-03-17T10:00:00Z')");
    pin("2026-03-18T12:00:00Z");

    auto month = get_history(store.pool(), kLocalUser, 30);
    ASSERT_TRUE(month) << month.error().display();
    // The window starts at 00:00 on 16 February, not at 12:00, so that day's snapshot at 00:00:01
    // is in: 30 days back plus today makes 31 points.
    ASSERT_EQ(month->size(), 31u);
    // back = 30 gives 100 + 30 = 130.
    EXPECT_EQ(month->front(), (NetWorthPoint{"2026-02-16", 130.0}));
    EXPECT_EQ(month->back(), (NetWorthPoint{"2026-03-18", 100.0}));
    for (size_t i = 1; i < month->size(); ++i) EXPECT_LT((*month)[i - 1].date, (*month)[i].date);

    auto debug = logs.find("networth history query complete");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].level, log::Level::Debug);
    EXPECT_EQ(debug[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                   {"user_id", kLocalUser}, {"days", "30"}, {"row_count", "31"}}));

    // A zero-day window holds today alone.
    auto today_only = get_history(store.pool(), kLocalUser, 0);
    ASSERT_TRUE(today_only);
    EXPECT_EQ(*today_only, (std::vector<NetWorthPoint>{{"2026-03-18", 100.0}}));

    // A negative window answers no points rather than an error.
    auto negative = get_history(store.pool(), kLocalUser, -3);
    ASSERT_TRUE(negative);
    EXPECT_TRUE(negative->empty());

    EXPECT_EQ(summary::dump_compact(to_json(*today_only)), "[{\"date\":\"2026-03-18\",\"total_balance\":100.0}]");
}

TEST_F(NetWorthTest, UnreadableSnapshotFailsTheHistory) {
    // A captured_at that does not parse as a time fails the whole history with a database error,
    // and no completion line is logged.
    store.exec("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES ('bad', ?, 1, "
               "'2026-03-18Tnoon')",
               {std::string(kLocalUser)});
    pin("2026-03-18T12:00:00Z");
    auto history = get_history(store.pool(), kLocalUser, 30);
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().kind(), AppError::Kind::Database);
    EXPECT_TRUE(logs.find("networth history query complete").empty());
}

}  // namespace
}  // namespace tavolen::networth
