// Recurring streams: first write, later updates with the columns that stay
// and the ones that are replaced, skipped streams and failures.

#include <regex>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "models/local_user.hpp"
#include "recurring/recurring_sync.hpp"
#include "sync_fixture.hpp"

namespace tavolen::recurring {
namespace {

using nlohmann::json;
using testing::FakePlaid;
using testing::ScriptedPlaid;
using testing::SyncStore;

class RecurringSyncTest : public ::testing::Test {
protected:
    RecurringSyncTest() {
        store_.add_item("item-1");
        store_.add_account("acc-1", "pa-1", "item-1");
        store_.add_account("acc-2", "pa-2", "item-1");
    }

    AppResult<RecurringCounts> sync() { return sync_item_recurring(store_.pool(), client_, store_.item("item-1")); }

    void streams(const testing::Entries& inflow, const testing::Entries& outflow) {
        plaid_.reply("item-1", "/transactions/recurring/get", 200, testing::recurring_body(inflow, outflow));
    }

    std::optional<std::string> column(const std::string& column, const std::string& stream_id) {
        return store_.text("SELECT " + column + " FROM recurring_transactions WHERE plaid_stream_id = ?",
                           {stream_id});
    }
    std::int64_t flag(const std::string& column, const std::string& stream_id) {
        return store_.count("SELECT " + column + " FROM recurring_transactions WHERE plaid_stream_id = ?",
                            {stream_id});
    }

    SyncStore store_;
    ScriptedPlaid plaid_;
    plaid::PlaidClient client_ = plaid_.client();
    log::Capture logs_;
};

TEST_F(RecurringSyncTest, StreamsAreInsertedThenUpdatedKeepingAccountFirstDateAndIdentity) {
    auto salary = FakePlaid::stream("s-salary", "pa-1", -2500.0);
    salary["personal_finance_category"] = {{"primary", "INCOME"}, {"detailed", "INCOME_WAGES"}};
    auto gym = FakePlaid::stream("s-gym", "pa-2", 45.0);
    gym["status"] = "TOMBSTONED";
    streams({salary}, {gym, FakePlaid::stream("s-elsewhere", "pa-unknown", 9.0)});

    auto first = sync();

    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->inflow, 1u);
    EXPECT_EQ(first->outflow, 1u);
    EXPECT_EQ(column("account_id", "s-salary"), "acc-1");
    EXPECT_EQ(column("stream_type", "s-salary"), "inflow");
    EXPECT_EQ(column("category_primary", "s-salary"), "INCOME");
    EXPECT_EQ(column("category_detailed", "s-salary"), "INCOME_WAGES");
    EXPECT_EQ(column("merchant_name", "s-salary"), "Merchant");
    EXPECT_EQ(column("description", "s-salary"), "Monthly payment");
    EXPECT_EQ(column("frequency", "s-salary"), "MONTHLY");
    EXPECT_EQ(column("status", "s-salary"), "MATURE");
    EXPECT_EQ(column("first_date", "s-salary"), "2025-01-01");
    EXPECT_EQ(column("next_expected_date", "s-salary"), "2026-01-01");
    EXPECT_EQ(column("user_id", "s-salary"), LOCAL_USER_ID);
    EXPECT_EQ(flag("is_active", "s-salary"), 1);
    EXPECT_EQ(flag("is_active", "s-gym"), 0);
    EXPECT_EQ(column("stream_type", "s-gym"), "outflow");
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM recurring_transactions"), 2);
    const std::regex database_time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    EXPECT_TRUE(std::regex_match(*column("created_at", "s-salary"), database_time));

    const auto id = column("id", "s-salary");
    // Pretend the first write was long ago, to see which timestamps move.
    store_.exec("UPDATE recurring_transactions SET created_at = '2000-01-01 00:00:00', "
                "updated_at = '2000-01-01 00:00:00'");

    // Plaid now reports the salary among the outflows, under another account,
    // with other dates, no category, and a status in other letter case.
    auto revised = FakePlaid::stream("s-salary", "pa-2", -2600.0);
    revised["first_date"] = "2024-06-01";
    revised["last_date"] = "2026-11-30";
    revised["predicted_next_date"] = nullptr;
    revised["merchant_name"] = nullptr;
    revised["status"] = "tombstoned";
    auto gym_back = FakePlaid::stream("s-gym", "pa-2", 50.0);
    gym_back.erase("status");
    streams({}, {revised, gym_back});

    auto second = sync();

    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(second->inflow, 0u);
    EXPECT_EQ(second->outflow, 2u);
    // Kept.
    EXPECT_EQ(column("id", "s-salary"), id);
    EXPECT_EQ(column("account_id", "s-salary"), "acc-1");
    EXPECT_EQ(column("first_date", "s-salary"), "2025-01-01");
    EXPECT_EQ(column("created_at", "s-salary"), "2000-01-01 00:00:00");
    // Replaced.
    EXPECT_EQ(column("stream_type", "s-salary"), "outflow");
    EXPECT_EQ(store_.count("SELECT amount = -2600.0 FROM recurring_transactions WHERE plaid_stream_id = 's-salary'"),
              1);
    EXPECT_EQ(column("last_date", "s-salary"), "2026-11-30");
    EXPECT_EQ(column("next_expected_date", "s-salary"), std::nullopt);
    EXPECT_EQ(column("merchant_name", "s-salary"), std::nullopt);
    EXPECT_EQ(column("category_primary", "s-salary"), std::nullopt);
    EXPECT_EQ(column("category_detailed", "s-salary"), std::nullopt);
    EXPECT_EQ(column("status", "s-salary"), "tombstoned");
    EXPECT_EQ(flag("is_active", "s-salary"), 1);
    EXPECT_NE(column("updated_at", "s-salary"), "2000-01-01 00:00:00");
    // No status at all is live, and stored as NULL.
    EXPECT_EQ(flag("is_active", "s-gym"), 1);
    EXPECT_EQ(column("status", "s-gym"), std::nullopt);

    const auto skipped = logs_.find("Skipping recurring stream — no matching account found");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].level, log::Level::Warn);
    EXPECT_EQ(skipped[0].target, "tavolen::recurring");
    EXPECT_EQ(*skipped[0].field("item_id"), "item-1");
    EXPECT_EQ(*skipped[0].field("plaid_account_id"), "pa-unknown");
    EXPECT_EQ(*skipped[0].field("stream_id"), "s-elsewhere");
    const auto done = logs_.find("Recurring sync completed");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(*done[0].field("inflow"), "1");
    EXPECT_EQ(*done[1].field("outflow"), "2");
    EXPECT_EQ(logs_.find("Starting recurring sync for item").size(), 2u);
    // The request asks Plaid for the categories.
    EXPECT_EQ(plaid_.server().requests_to("/transactions/recurring/get").size(), 2u);
}

TEST_F(RecurringSyncTest, NoStreamsStillLogsTheCompletion) {
    streams({}, {});

    auto counts = sync();

    ASSERT_TRUE(counts) << counts.error().display();
    EXPECT_EQ(counts->inflow, 0u);
    EXPECT_EQ(counts->outflow, 0u);
    const auto done = logs_.find("Recurring sync completed");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(*done[0].field("inflow"), "0");
    EXPECT_EQ(*done[0].field("outflow"), "0");
}

TEST_F(RecurringSyncTest, AnAccountWithAnEmptyPlaidIdTakesStreamsWithAnEmptyAccountId) {
    store_.add_account("acc-blank", "", "item-1");
    store_.add_account("acc-null", std::nullopt, "item-1");
    streams({FakePlaid::stream("s-blank", "", 10.0)}, {});

    auto counts = sync();

    ASSERT_TRUE(counts) << counts.error().display();
    EXPECT_EQ(counts->inflow, 1u);
    EXPECT_EQ(column("account_id", "s-blank"), "acc-blank");
}

TEST_F(RecurringSyncTest, AFailedInflowWriteLeavesEveryOutflowUnprocessed) {
    store_.fail_when("test_fail_stream", "BEFORE INSERT ON recurring_transactions", "NEW.plaid_stream_id = 's-in-2'");
    streams({FakePlaid::stream("s-in-1", "pa-1", -10.0), FakePlaid::stream("s-in-2", "pa-1", -20.0)},
            {FakePlaid::stream("s-out", "pa-1", 5.0)});

    auto counts = sync();

    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().kind(), AppError::Kind::Database);
    EXPECT_NE(counts.error().display().find("injected failure"), std::string::npos);
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM recurring_transactions"), 1);
    EXPECT_EQ(column("id", "s-out"), std::nullopt);
    EXPECT_TRUE(logs_.find("Recurring sync completed").empty());
}

TEST_F(RecurringSyncTest, APlaidFailureWritesNothing) {
    plaid_.reply_error("item-1", "/transactions/recurring/get", 400, "ITEM_LOGIN_REQUIRED", "login again");

    auto counts = sync();

    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().display(),
              "Plaid API error: Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login again");
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM recurring_transactions"), 0);
}

}  // namespace
}  // namespace tavolen::recurring
