/*
 * Tests that rows read from a fully migrated store map into the `Account`, `Transaction`,
 * `RecurringTransaction` and `PlaidItem` models, and how those models serialize. Each test's
 * `SetUp` creates a fresh store, runs every migration and inserts account `acc-1`, which
 * transaction and recurring rows reference through their foreign key. JSON checks compare exact
 * `dump()` strings or key lists, so key order and explicit nulls are part of what is tested.
 * Mapping failures must name the offending column. `PlaidItem` must keep its token out of printed
 * output and have no JSON conversion at all.
 */
#include <gtest/gtest.h>

#include "db/migrate.hpp"
#include "models/account.hpp"
#include "models/local_user.hpp"
#include "models/plaid_item.hpp"
#include "models/recurring_transaction.hpp"
#include "models/transaction.hpp"
#include "support/test_store.hpp"

namespace tavolen::models {
namespace {

using testing::TempDir;

// A fixed timestamp, so the exact JSON strings stay stable.
constexpr const char* kNow = "2026-03-20T10:00:00+00:00";

class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = testing::open_store(dir / "tavolen.db");
        ASSERT_TRUE(pool);
        ASSERT_TRUE(db::run_migrations(*pool));
        // `currency_code` and `source` are left to their column defaults, and `available_balance`
        // is given as the integer 1100.
        ASSERT_TRUE(pool->execute(
            "INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, official_name, type, subtype, mask, "
            "institution_name, current_balance, available_balance, created_at, updated_at) "
            "VALUES ('acc-1', 'pa-1', 'item-1', 'Checking', 'Gold Checking', 'depository', 'checking', '0042', "
            "'First Bank', 1200.5, 1100, ?, ?)",
            kNow, kNow));
    }

    TempDir dir;
    std::shared_ptr<db::Pool> pool;
};

TEST_F(ModelsTest, AccountFromSelectStarAndItsJson) {
    auto account = pool->fetch_one<Account>("SELECT * FROM accounts WHERE id = ?", "acc-1");
    ASSERT_TRUE(account) << account.error().display();
    EXPECT_EQ(account->available_balance, 1100.0) << "an integer stored in a REAL column";
    EXPECT_EQ(account->currency_code, "USD");
    // The dump shows `1100.0` because the field is a double. `currency_code` and `source` come
    // from the defaults, and `user_id` is not emitted.
    EXPECT_EQ(account->to_json().dump(),
              R"({"id":"acc-1","plaid_account_id":"pa-1","plaid_item_id":"item-1","name":"Checking",)"
              R"("official_name":"Gold Checking","type":"depository","subtype":"checking","mask":"0042",)"
              R"("institution_name":"First Bank","current_balance":1200.5,"available_balance":1100.0,)"
              R"("currency_code":"USD","source":"plaid","created_at":"2026-03-20T10:00:00+00:00",)"
              R"("updated_at":"2026-03-20T10:00:00+00:00"})");
}

TEST_F(ModelsTest, SimplefinAccountAndExplicitNullCurrency) {
    // An explicit NULL for `currency_code` overrides its default. The omitted `plaid_item_id`,
    // `official_name` and `mask` are NULL as well.
    ASSERT_TRUE(pool->execute("INSERT INTO accounts (id, plaid_account_id, name, type, subtype, institution_name, "
                              "current_balance, available_balance, currency_code, source, created_at, updated_at) "
                              "VALUES ('acc-2', 'sf-1', 'Brokerage', 'investment', 'brokerage', 'Broker', 5.0, "
                              "NULL, NULL, 'simplefin', ?, ?)",
                              kNow, kNow));
    auto account = pool->fetch_one<Account>("SELECT * FROM accounts WHERE id = ?", "acc-2");
    ASSERT_TRUE(account) << account.error().display();
    const auto j = account->to_json();
    // Nullable fields stay in the JSON as `null` rather than being dropped.
    for (const char* key : {"plaid_item_id", "official_name", "mask", "available_balance", "currency_code"}) {
        ASSERT_TRUE(j.contains(key)) << key;
        EXPECT_TRUE(j[key].is_null()) << key;
    }
    EXPECT_EQ(j["type"], "investment");
    EXPECT_EQ(j["subtype"], "brokerage");
    EXPECT_EQ(j["source"], "simplefin");
    EXPECT_FALSE(j.contains("user_id"));
}

TEST_F(ModelsTest, TransactionJsonKeepsFieldOrderAndNulls) {
    ASSERT_TRUE(pool->execute("INSERT INTO transactions (id, plaid_transaction_id, account_id, amount, date, name, "
                              "merchant_name, category_primary, category_detailed, pending, created_at, updated_at) "
                              "VALUES ('t-1', 'pt-1', 'acc-1', -25.75, '2026-03-19', 'Refund', NULL, 'INCOME', NULL, "
                              "0, ?, ?)",
                              kNow, kNow));
    // The insert omitted `user_id`, yet the row is found by `LOCAL_USER_ID`, so the column
    // defaults to the local user.
    auto all = pool->fetch_all<Transaction>("SELECT * FROM transactions WHERE user_id = ?",
                                            LOCAL_USER_ID);
    ASSERT_TRUE(all) << all.error().display();
    ASSERT_EQ(all->size(), 1u);
    // `llm_category` and `llm_reviewed_at` were never set but still appear as `null` in their
    // fixed places.
    EXPECT_EQ(all->front().to_json().dump(),
              R"({"id":"t-1","plaid_transaction_id":"pt-1","account_id":"acc-1","amount":-25.75,)"
              R"("date":"2026-03-19","name":"Refund","merchant_name":null,"category_primary":"INCOME",)"
              R"("category_detailed":null,"pending":false,"llm_category":null,"llm_reviewed_at":null,)"
              R"("created_at":"2026-03-20T10:00:00+00:00","updated_at":"2026-03-20T10:00:00+00:00"})");
    // A vector of models converts to a JSON array of their objects.
    nlohmann::ordered_json list = *all;
    EXPECT_TRUE(list.is_array());
    EXPECT_EQ(list[0]["id"], "t-1");
}

TEST_F(ModelsTest, RecurringTransactionTakesColumnDefaults) {
    ASSERT_TRUE(pool->execute("INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, merchant_name, "
                              "amount, frequency, next_expected_date, created_at, updated_at) "
                              "VALUES ('r-1', 'ps-1', 'acc-1', 'Netflix', 15.49, 'MONTHLY', '2026-04-01', "
                              "datetime('now'), datetime('now'))"));
    // The columns omitted in the insert above must arrive as their schema defaults in the model.
    auto stream = pool->fetch_one<RecurringTransaction>("SELECT * FROM recurring_transactions WHERE id = ?", "r-1");
    ASSERT_TRUE(stream) << stream.error().display();
    EXPECT_EQ(stream->stream_type, "outflow");
    EXPECT_EQ(stream->status, "unknown");
    EXPECT_TRUE(stream->is_active);
    const auto j = stream->to_json();
    std::vector<std::string> keys;
    // `ordered_json` keeps insertion order, so this key list checks field order, not only
    // presence.
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "plaid_stream_id", "account_id", "merchant_name", "description",
                                              "amount", "frequency", "category_primary", "category_detailed",
                                              "first_date", "last_date", "next_expected_date", "is_active",
                                              "stream_type", "status", "created_at", "updated_at"}));
    EXPECT_TRUE(j["description"].is_null());
    EXPECT_EQ(j["is_active"], true);
}

// A NULL `pending` fails the boolean read, and the whole `fetch_all` fails rather than skipping
// the row.
TEST_F(ModelsTest, NullInAFlagColumnFailsTheMappingNamingIt) {
    ASSERT_TRUE(pool->execute("INSERT INTO transactions (id, account_id, amount, date, name, pending, created_at, "
                              "updated_at) VALUES ('t-2', 'acc-1', 3.0, '2026-03-19', 'x', NULL, ?, ?)",
                              kNow, kNow));
    auto all = pool->fetch_all<Transaction>("SELECT * FROM transactions");
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().kind(), db::DbError::Kind::ColumnDecode);
    EXPECT_NE(all.error().display().find("\"pending\""), std::string::npos) << all.error().display();

    // Selecting too few columns fails the mapping, and the error names `plaid_account_id` as the
    // column it lacks.
    auto partial = pool->fetch_all<Account>("SELECT id, name FROM accounts");
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().display(), "no column named \"plaid_account_id\"");
}

TEST_F(ModelsTest, PlaidItemReadsEveryColumnAndNeverShowsItsToken) {
    ASSERT_TRUE(pool->execute("INSERT INTO plaid_items (id, item_id, access_token, institution_id, institution_name, "
                              "created_at, updated_at) VALUES ('p-1', 'item-1', 'access-sandbox-secret-123', 'ins_1', "
                              "'First Bank', ?, ?)",
                              kNow, kNow));
    // `status` was not inserted, so this finds the row only if the column defaults to `'active'`.
    auto item = pool->fetch_optional<PlaidItem>("SELECT * FROM plaid_items WHERE item_id = ? AND status = 'active'",
                                                "item-1");
    // Reports "no row" when the query succeeded but matched nothing, otherwise the error text.
    ASSERT_TRUE(item && *item) << (item ? "no row" : item.error().display());
    const PlaidItem& p = **item;
    EXPECT_EQ(p.access_token, "access-sandbox-secret-123");
    EXPECT_EQ(p.status, "active");
    EXPECT_EQ(p.consent_expiration, std::nullopt);
    EXPECT_EQ(p.cursor, std::nullopt);
    EXPECT_EQ(p.user_id, LOCAL_USER_ID);
    // The gtest printer for `PlaidItem` must show identifying fields such as `item_id` but leave
    // out the token.
    const std::string printed = ::testing::PrintToString(p);
    EXPECT_EQ(printed.find("access-sandbox-secret-123"), std::string::npos) << printed;
    EXPECT_NE(printed.find("item-1"), std::string::npos);
    // Checked at compile time: neither JSON type can be built from a `PlaidItem`.
    static_assert(!std::is_constructible_v<nlohmann::ordered_json, PlaidItem>, "PlaidItem has no JSON form");
    static_assert(!std::is_constructible_v<nlohmann::json, PlaidItem>, "PlaidItem has no JSON form");
}

}  // namespace
}  // namespace tavolen::models
