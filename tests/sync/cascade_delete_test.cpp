// Removing a linked institution: everything of the item goes together, other
// items and SimpleFIN accounts stay, and a failure rolls it all back.

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "models/local_user.hpp"
#include "sync/cascade_delete.hpp"
#include "sync_fixture.hpp"

namespace tavolen::sync {
namespace {

using testing::SyncStore;

// Seeds two Plaid items, each with two accounts, two transactions, one stream and one alert. It
// also seeds a SimpleFIN account with its own transaction and stream, plus a balance alert that
// names no real transaction.
class CascadeDeleteTest : public ::testing::Test {
protected:
    CascadeDeleteTest() {
        for (const auto* item : {"item-gone", "item-kept"}) {
            const std::string id(item);
            store_.add_item(id);
            store_.add_account("acc-" + id, "pa-" + id, id);
            store_.add_account("acc2-" + id, "pa2-" + id, id);
            store_.add_transaction("tx-" + id, "ptx-" + id, "acc-" + id);
            store_.add_transaction("tx2-" + id, "ptx2-" + id, "acc2-" + id);
            add_stream("st-" + id, "acc-" + id);
            add_alert("al-" + id, "tx-" + id);
        }
        // This account has no Plaid item and a simplefin source, so no item's removal should reach
        // it.
        store_.add_account("acc-simplefin", "sf-1", std::nullopt, "simplefin");
        store_.add_transaction("tx-simplefin", "ptx-simplefin", "acc-simplefin");
        add_stream("st-simplefin", "acc-simplefin");
        add_alert("al-balance", "__balance_check__");
    }

    void add_stream(const std::string& id, const std::string& account_id) {
        store_.exec("INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, amount, created_at, "
                    "updated_at) VALUES (?, ?, ?, 10.0, datetime('now'), datetime('now'))",
                    {id, "p" + id, account_id});
    }
    // Alerts are tied to items only through transaction_id.
    void add_alert(const std::string& id, const std::string& transaction_id) {
        store_.exec("INSERT INTO alert_log (id, user_id, alert_type, transaction_id, fired_at) "
                    "VALUES (?, ?, 'large_charge', ?, '2026-01-01T00:00:00Z')",
                    {id, LOCAL_USER_ID, transaction_id});
    }

    // Rows per table, in a fixed order, for before/after comparisons.
    std::vector<std::int64_t> counts() {
        std::vector<std::int64_t> out;
        // The order is alert_log, recurring_transactions, transactions, accounts, plaid_items, and
        // the expected vectors below follow it.
        for (const auto* table : {"alert_log", "recurring_transactions", "transactions", "accounts", "plaid_items"})
            out.push_back(store_.count(std::string("SELECT COUNT(*) FROM ") + table));
        return out;
    }

    SyncStore store_;
    log::Capture logs_;
};

TEST_F(CascadeDeleteTest, RemovesEveryRowOfTheItemAndNothingElse) {
    auto removed = cascade_delete_plaid_item(store_.pool(), "item-gone");

    ASSERT_TRUE(removed) << removed.error().display();
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM plaid_items WHERE item_id = 'item-gone'"), 0);
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM accounts WHERE plaid_item_id = 'item-gone'"), 0);
    // Transaction ids end in the item id, e.g. tx2-item-gone, so the LIKE matches both of the
    // item's rows.
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions WHERE id LIKE '%item-gone'"), 0);
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM recurring_transactions WHERE id = 'st-item-gone'"), 0);
    // The seeded totals are {3, 3, 5, 5, 2} in counts() order. Removing item-gone's alert, stream,
    // two transactions, two accounts and item leaves the {2, 2, 3, 3, 1} checked next.
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM alert_log WHERE id = 'al-item-gone'"), 0);
    // The other item, the SimpleFIN account and the balance alert stay.
    EXPECT_EQ(counts(), (std::vector<std::int64_t>{2, 2, 3, 3, 1}));
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions WHERE id LIKE '%item-kept'"), 2);

    const auto committed = logs_.find("cascade_delete_plaid_item: transaction committed");
    ASSERT_EQ(committed.size(), 1u);
    // The commit is logged under the sync target.
    EXPECT_EQ(committed[0].target, "tavolen::sync");
    EXPECT_EQ(*committed[0].field("item_id"), "item-gone");
}

TEST_F(CascadeDeleteTest, RemovingTwiceIsNotFoundAndChangesNothing) {
    // The first removal must succeed, so the second meets an item that is already gone.
    ASSERT_TRUE(cascade_delete_plaid_item(store_.pool(), "item-gone"));
    const auto before = counts();

    auto again = cascade_delete_plaid_item(store_.pool(), "item-gone");

    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), AppError::Kind::NotFound);
    EXPECT_EQ(again.error().display(), "Not found: plaid_item not found: item-gone");
    // A not-found result must leave every table untouched.
    EXPECT_EQ(counts(), before);
}

// This item has accounts but no transactions, streams or alerts.
TEST_F(CascadeDeleteTest, AnItemWithAccountsButNoTransactionsGoes) {
    store_.add_item("item-bare");
    store_.add_account("acc-bare", "pa-bare", "item-bare");

    ASSERT_TRUE(cascade_delete_plaid_item(store_.pool(), "item-bare"));

    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM accounts WHERE id = 'acc-bare'"), 0);
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM plaid_items WHERE item_id = 'item-bare'"), 0);
}

TEST_F(CascadeDeleteTest, AFailureOnALaterDeleteRollsEverythingBack) {
    // A trigger fails the call at the accounts delete or at the plaid_items delete. The checks
    // expect every change made by that call to be undone.
    const char* events[] = {"BEFORE DELETE ON accounts", "BEFORE DELETE ON plaid_items"};
    int n = 0;
    for (const auto* event : events) {
        SCOPED_TRACE(event);
        const auto before = counts();
        // Each event gets its own trigger name, test_fail_delete_0 then test_fail_delete_1, so
        // each can be dropped by name.
        const auto trigger = "test_fail_delete_" + std::to_string(n++);
        store_.fail_when(trigger, event);

        auto removed = cascade_delete_plaid_item(store_.pool(), "item-gone");

        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().kind(), AppError::Kind::Database);
        EXPECT_NE(removed.error().display().find("injected failure"), std::string::npos);
        EXPECT_EQ(counts(), before);
        // The item's alert is still present, so rows deleted before the failing step were restored
        // as well.
        EXPECT_EQ(store_.count("SELECT COUNT(*) FROM alert_log WHERE id = 'al-item-gone'"), 1);
        EXPECT_TRUE(logs_.find("transaction committed").empty());
        // Dropping the trigger keeps the next pass's failure limited to its own event.
        store_.exec("DROP TRIGGER " + trigger);
    }
    // Nothing is left half-open: the removal works once the fault is gone.
    EXPECT_TRUE(cascade_delete_plaid_item(store_.pool(), "item-gone"));
}

}  // namespace
}  // namespace tavolen::sync
