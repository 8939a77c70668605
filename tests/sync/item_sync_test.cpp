// One item's synchronisation against the real store and the fake Plaid
// server: pages, counts, the cursor, skipped entries, failures and reruns.

#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "sync/item_sync.hpp"
#include "sync_fixture.hpp"

namespace tavolen::sync {
namespace {

using nlohmann::json;
using testing::fields_of;
using testing::LogFields;
using testing::txn;

// Expected text whenever paging is refused: a page that hands back the cursor it was sent, a
// cursor seen before in the same run, or a run that would need more pages than its bound.
constexpr const char* kDidNotAdvance = "Plaid API error: Plaid parse error: transactions/sync cursor did not advance";

// Each test starts from item-1 with two accounts, pa-1 mapped to acc-1 and pa-2 mapped to acc-2;
// the base supplies store_, plaid_, client_, clock_ and logs_.
class ItemSyncTest : public testing::SyncCase {
protected:
    ItemSyncTest() {
        store_.add_item("item-1");
        store_.add_account("acc-1", "pa-1", "item-1");
        store_.add_account("acc-2", "pa-2", "item-1");
    }

    // Reads the item row afresh on every call, so a cursor stored by one call is where the next
    // call starts.
    AppResult<SyncResult> sync() { return sync_item_transactions(store_.pool(), client_, store_.item("item-1")); }

    // std::nullopt stands both for a missing row and for a NULL value; the tests below rely on
    // both. The column name is pasted into the SQL text, not bound.
    std::optional<std::string> column(const std::string& column, const std::string& plaid_transaction_id) {
        return store_.text("SELECT " + column + " FROM transactions WHERE plaid_transaction_id = ?",
                           {plaid_transaction_id});
    }
};

TEST_F(ItemSyncTest, TwoPagesAreAppliedCountedAndTheCursorIsStoredOnceAfterTheLast) {
    // The store now logs every cursor write, so the test can tell a single write after the last
    // page from one write per page.
    store_.record_cursor_writes();
    // pa-1 gets both balances, pa-2 an empty balances object, and pa-unknown is not in the store;
    // the refresh log below counts all three listed accounts.
    plaid_.reply("item-1", "/accounts/get", 200,
                 testing::accounts_body({{{"account_id", "pa-1"},
                                          {"name", "Checking"},
                                          {"type", "depository"},
                                          {"balances", {{"current", 120.5}, {"available", 100.25}}}},
                                         {{"account_id", "pa-2"},
                                          {"name", "Savings"},
                                          {"type", "depository"},
                                          {"balances", json::object()}},
                                         {{"account_id", "pa-unknown"},
                                          {"name", "Shared after the link"},
                                          {"type", "depository"},
                                          {"balances", {{"current", 1.0}}}}}));
    // Arguments are item, added, modified, removed, has_more and next cursor; this first page
    // promises more and hands out c1.
    plaid_.page("item-1", {txn("t1", "pa-1", 4.5), txn("t2", "pa-2", -1000.0)}, {}, {}, true, "c1");
    auto moved = txn("t1", "pa-2", 5.75, "2026-12-02", "Coffee again");
    // The last page moves t1 to pa-2 with a new amount, date and name, removes t2 and an id that
    // was never stored, and ends with c2.
    plaid_.page("item-1", {txn("t3", "pa-1", 12.0)}, {moved}, {"t2", "never-stored"}, false, "c2");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    // Counts follow Plaid's lists, in the order added, modified, removed: 2+1 added, 1 modified, 2
    // removed, the unknown removal included.
    EXPECT_EQ(*result, (SyncResult{3, 1, 2}));
    // The first request carries an empty cursor because the item has none stored yet; the second
    // carries c1.
    EXPECT_EQ(plaid_.cursors("item-1"), (std::vector<std::string>{"", "c1"}));
    // The intermediate cursor c1 is never written.
    EXPECT_EQ(store_.cursor_writes(), (std::vector<std::string>{"c2"}));

    // Clock reads: 1 balances, 2 first page, 3 second page, 4 cursor.
    EXPECT_EQ(store_.text("SELECT updated_at FROM plaid_items WHERE item_id = 'item-1'"), clock_->text_of(4));
    // The balance refresh takes the first clock read and stamps the accounts with it.
    EXPECT_EQ(store_.text("SELECT updated_at FROM accounts WHERE id = 'acc-1'"), clock_->text_of(1));
    EXPECT_EQ(store_.count("SELECT current_balance = 120.5 AND available_balance = 100.25 FROM accounts "
                           "WHERE id = 'acc-1'"),
              1);
    // An empty balances object sets both balances to NULL rather than keeping old values.
    EXPECT_EQ(store_.count("SELECT current_balance IS NULL AND available_balance IS NULL FROM accounts "
                           "WHERE id = 'acc-2'"),
              1);

    // Only t1 and t3 remain: t2 is deleted and the unknown removal deletes nothing.
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 2);
    // The modified entry's pa-2 is mapped to the store's acc-2, so the row follows the account
    // change.
    EXPECT_EQ(column("account_id", "t1"), "acc-2");
    EXPECT_EQ(column("name", "t1"), "Coffee again");
    EXPECT_EQ(column("date", "t1"), "2026-12-02");
    // Each page takes one clock read shared by its rows: t1 keeps page one's created_at (read 2)
    // while its update on page two sets updated_at to read 3.
    EXPECT_EQ(column("created_at", "t1"), clock_->text_of(2));
    EXPECT_EQ(column("updated_at", "t1"), clock_->text_of(3));
    EXPECT_EQ(column("created_at", "t3"), clock_->text_of(3));
    // New rows get the local user's id.
    EXPECT_EQ(column("user_id", "t3"), LOCAL_USER_ID);
    // The amount is compared in SQL so the test does not depend on the text form of the stored
    // real.
    EXPECT_EQ(store_.count("SELECT amount = 5.75 FROM transactions WHERE plaid_transaction_id = 't1'"), 1);

    // Each of the four info messages appears exactly once, under the sync target and tagged with
    // the item.
    for (const auto* message : {"Starting transaction sync for item", "Account balances refreshed from Plaid",
                                "Transaction sync completed for item",
                                "Recurring sync completed after transaction sync"}) {
        auto found = logs_.find(message);
        ASSERT_EQ(found.size(), 1u) << message;
        EXPECT_EQ(found[0].target, "tavolen::sync");
        EXPECT_EQ(*found[0].field("item_id"), "item-1");
    }
    // fields_of matches on part of the message text; the accounts field counts every account the
    // refresh listed, pa-unknown included.
    EXPECT_EQ(fields_of(logs_, "Account balances refreshed"), (LogFields{{"item_id", "item-1"}, {"accounts", "3"}}));
    EXPECT_EQ(fields_of(logs_, "Transaction sync completed for item"),
              (LogFields{{"item_id", "item-1"}, {"added", "3"}, {"modified", "1"}, {"removed", "2"}}));
    // The recurring refresh runs only after a completed transaction sync and reports zero inflow
    // and outflow streams here.
    EXPECT_EQ(fields_of(logs_, "Recurring sync completed after transaction sync"),
              (LogFields{{"item_id", "item-1"}, {"inflow", "0"}, {"outflow", "0"}}));
}

TEST_F(ItemSyncTest, AnUpsertKeepsIdentityAndReplacesWhatPlaidRevises) {
    // The existing row carries the fixed starting timestamp that created_at must keep after the
    // upsert.
    store_.add_transaction("row-t1", "t1", "acc-1");
    // Sets fields the sync must keep (llm_category, user_id) next to fields a revision must clear
    // (merchant and both categories).
    store_.exec("UPDATE transactions SET merchant_name = 'Old merchant', category_primary = 'OLD', "
                "category_detailed = 'OLD_DETAIL', llm_category = 'REVIEWED', user_id = 'someone-else' "
                "WHERE id = 'row-t1'");
    // Sent as added although the row exists, with no category and pending set, to check that an
    // add of a stored id updates it.
    auto revised = txn("t1", "pa-2", 7.0);
    revised["personal_finance_category"] = nullptr;
    revised["pending"] = true;
    // Sent as modified although no row exists, to check that it gets inserted.
    auto fresh = txn("t-new", "pa-1", 3.0);
    fresh["merchant_name"] = "Bakery";
    plaid_.page("item-1", {revised}, {fresh}, {}, false, "c1");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    // The counts follow the list each entry came in, not whether a row existed.
    EXPECT_EQ(*result, (SyncResult{1, 1, 0}));
    // Kept from the first write.
    EXPECT_EQ(column("id", "t1"), "row-t1");
    // An update leaves user_id as it was instead of writing the local user.
    EXPECT_EQ(column("user_id", "t1"), "someone-else");
    EXPECT_EQ(column("created_at", "t1"), "2026-01-01T00:00:00+00:00");
    // llm_category is not a column the sync writes.
    EXPECT_EQ(column("llm_category", "t1"), "REVIEWED");
    // Replaced, absent values clearing what was there.
    EXPECT_EQ(column("account_id", "t1"), "acc-2");
    EXPECT_EQ(column("merchant_name", "t1"), std::nullopt);
    // A null personal_finance_category clears both category columns.
    EXPECT_EQ(column("category_primary", "t1"), std::nullopt);
    EXPECT_EQ(column("category_detailed", "t1"), std::nullopt);
    // pending is stored as 1.
    EXPECT_EQ(store_.count("SELECT pending FROM transactions WHERE plaid_transaction_id = 't1'"), 1);
    // A modified entry not stored yet is inserted.
    EXPECT_EQ(column("merchant_name", "t-new"), "Bakery");
    // These categories come from the txn helper's defaults, since only merchant_name was set on
    // this entry.
    EXPECT_EQ(column("category_primary", "t-new"), "GENERAL_MERCHANDISE");
    EXPECT_EQ(column("category_detailed", "t-new"), "GENERAL_MERCHANDISE_OTHER");
    EXPECT_EQ(column("user_id", "t-new"), LOCAL_USER_ID);
    // A new row gets a generated 36-character id.
    EXPECT_EQ(column("id", "t-new")->size(), 36u);
}

TEST_F(ItemSyncTest, EntriesOfUnknownAccountsAreSkippedWithAWarningAndNotCounted) {
    // An entry with an empty account id must not match an account whose Plaid id is also empty.
    store_.add_account("acc-blank", "", "item-1");
    // An account of another item must not match, so the lookup is limited to this item's accounts.
    store_.add_account("acc-other-item", "pa-other", "item-2");
    plaid_.page("item-1", {txn("t-unknown", "pa-x", 1.0), txn("t-blank", "", 2.0), txn("t-ok", "pa-1", 3.0)},
                {txn("t-mod-unknown", "pa-other", 4.0), txn("t-mod-ok", "pa-2", 5.0)}, {}, false, "c1");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    // Skipped entries are not counted: only t-ok and t-mod-ok are.
    EXPECT_EQ(*result, (SyncResult{1, 1, 0}));
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 2);
    // Skipping entries does not stop the cursor from being stored.
    EXPECT_EQ(store_.cursor("item-1"), "c1");

    // Two warnings for added entries: one for pa-x and one for the blank id.
    auto added = logs_.find("Skipping transaction — no matching account found");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].level, log::Level::Warn);
    EXPECT_EQ(added[0].target, "tavolen::sync");
    EXPECT_EQ(added[0].fields,
              (LogFields{{"item_id", "item-1"}, {"plaid_account_id", "pa-x"}, {"transaction_id", "t-unknown"}}));
    // A blank account id is logged as an empty field, not left out.
    EXPECT_EQ(*added[1].field("plaid_account_id"), "");
    // Modified entries use a message of their own.
    EXPECT_EQ(
        fields_of(logs_, "Skipping modified transaction — no matching account found"),
        (LogFields{{"item_id", "item-1"}, {"plaid_account_id", "pa-other"}, {"transaction_id", "t-mod-unknown"}}));
}

TEST_F(ItemSyncTest, AFailedLaterPageKeepsEarlierRowsAndTheOldCursorAndARerunConverges) {
    // Starts from a stored cursor so the test can show it survives the failure.
    store_.exec("UPDATE plaid_items SET cursor = 'c0'");
    plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, true, "c1");
    plaid_.page("item-1", {txn("t2", "pa-1", 2.0)}, {}, {}, true, "c2");
    // The third request, sent with c2, fails with HTTP 500.
    plaid_.reply_error("item-1", "/transactions/sync", 500, "INTERNAL_SERVER_ERROR", "try later");

    auto failed = sync();

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Plaid);
    EXPECT_EQ(failed.error().display(),
              "Plaid API error: Plaid API error (HTTP 500): INTERNAL_SERVER_ERROR - try later");
    // Rows from the two pages applied before the failure are not rolled back.
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 2);
    EXPECT_EQ(store_.cursor("item-1"), "c0");
    // A failed sync logs no completion and never calls the recurring endpoint.
    EXPECT_TRUE(logs_.find("Transaction sync completed for item").empty());
    EXPECT_TRUE(plaid_.server().requests_to("/transactions/recurring/get").empty());
    const auto first_created = column("created_at", "t1");

    // Plaid replays the same changes from the old cursor, then the rest.
    plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, true, "c1");
    // On the rerun the replayed second page also removes t1.
    plaid_.page("item-1", {txn("t2", "pa-1", 2.0)}, {}, {"t1"}, true, "c2");
    plaid_.page("item-1", {txn("t3", "pa-1", 3.0)}, {}, {}, false, "c3");

    auto rerun = sync();

    ASSERT_TRUE(rerun) << rerun.error().display();
    // Counts cover only this run: three added (t1, t2, t3) and one removed (t1).
    EXPECT_EQ(*rerun, (SyncResult{3, 0, 1}));
    // Both runs send c0, c1 and c2; the failed run's third request also went out with c2.
    EXPECT_EQ(plaid_.cursors("item-1"), (std::vector<std::string>{"c0", "c1", "c2", "c0", "c1", "c2"}));
    EXPECT_EQ(store_.cursor("item-1"), "c3");
    // t2 and t3 remain, and t1 is gone even though it was added again on the replay.
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 2);
    EXPECT_EQ(column("id", "t1"), std::nullopt);
    EXPECT_NE(column("created_at", "t2"), std::nullopt);
    EXPECT_NE(first_created, std::nullopt);
}

TEST_F(ItemSyncTest, DatabaseFailuresMidSyncKeepWrittenRowsAndTheOldCursor) {
    // Each case installs a trigger that raises "injected failure" on one kind of write and says
    // how many rows should be left.
    struct Case {
        const char* name;
        const char* trigger_event;
        const char* condition;
        std::int64_t rows_left;
    };
    // Traces: a failed upsert of t2 leaves page one's t1 (1 row); a failed delete of t1 leaves 2
    // rows, so t2's upsert on the same page is already written; a failed cursor update comes after
    // both pages, leaving t2 only (1 row).
    const Case cases[] = {
        {"an upsert", "BEFORE INSERT ON transactions", "NEW.plaid_transaction_id = 't2'", 1},
        {"a delete", "BEFORE DELETE ON transactions", "OLD.plaid_transaction_id = 't1'", 2},
        {"the cursor update", "BEFORE UPDATE OF cursor ON plaid_items", "1", 1},
    };
    // Gives each case a trigger name of its own.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_.exec("DELETE FROM transactions");
        const auto trigger = "test_fail_" + std::to_string(n++);
        // fail_when installs the trigger with this name, event and condition.
        store_.fail_when(trigger, c.trigger_event, c.condition);
        plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, true, "c1");
        // The second page adds t2, removes t1 and ends paging.
        plaid_.page("item-1", {txn("t2", "pa-1", 2.0)}, {}, {"t1"}, false, "c2");

        auto result = sync();

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), AppError::Kind::Database);
        EXPECT_NE(result.error().display().find("injected failure"), std::string::npos);
        EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), c.rows_left);
        // The item never had a cursor and the failed run writes none.
        EXPECT_EQ(store_.cursor("item-1"), std::nullopt);
        // Dropping the trigger makes sure the next case fails only on its own trigger.
        store_.exec("DROP TRIGGER " + trigger);
    }
}

TEST_F(ItemSyncTest, AnAccountWithoutPlaidIdFailsTheSyncBeforeAnyPageIsAsked) {
    // A NULL Plaid id, unlike the empty one above, makes loading the accounts fail as a database
    // error, before /transactions/sync is ever requested.
    store_.add_account("acc-null", std::nullopt, "item-1");

    auto result = sync();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Database);
    EXPECT_TRUE(plaid_.server().requests_to("/transactions/sync").empty());
}

TEST_F(ItemSyncTest, BalanceRefreshFailureIsOnlyAWarning) {
    // The /accounts/get request fails while the pages still succeed.
    plaid_.reply_error("item-1", "/accounts/get", 500, "INTERNAL_SERVER_ERROR", "down");
    plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, false, "c1");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    // The sync continues with the transaction pages.
    EXPECT_EQ(result->added, 1u);
    auto warned = logs_.find("Balance refresh failed (non-fatal) — proceeding with transaction sync");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(*warned[0].field("error"),
              "Plaid API error: Plaid API error (HTTP 500): INTERNAL_SERVER_ERROR - down");
    // The accounts keep the starting timestamp because no balances were written.
    EXPECT_EQ(store_.text("SELECT updated_at FROM accounts WHERE id = 'acc-1'"), "2026-01-01T00:00:00+00:00");
}

TEST_F(ItemSyncTest, AnExpiredLoginFailsWithPlaidsCodeInTheText) {
    // Both endpoints fail with the same login error.
    plaid_.reply_error("item-1", "/accounts/get", 400, "ITEM_LOGIN_REQUIRED", "login again");
    plaid_.reply_error("item-1", "/transactions/sync", 400, "ITEM_LOGIN_REQUIRED", "login again");

    auto result = sync();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "Plaid API error: Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login again");
    // The refresh failure is logged once as a warning, and then the page request's error fails the
    // sync.
    EXPECT_EQ(logs_.find("Balance refresh failed").size(), 1u);
    // No cursor is stored.
    EXPECT_EQ(store_.cursor("item-1"), std::nullopt);
}

TEST_F(ItemSyncTest, AFailingRecurringRefreshStillReturnsTheCounts) {
    plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, false, "c1");
    // The recurring endpoint fails after the transaction pages have succeeded.
    plaid_.reply_error("item-1", "/transactions/recurring/get", 400, "PRODUCT_NOT_READY", "not yet");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    // Even so, the sync returns its counts as a success.
    EXPECT_EQ(*result, (SyncResult{1, 0, 0}));
    auto failed = logs_.find("Recurring sync failed after transaction sync (non-fatal)");
    ASSERT_EQ(failed.size(), 1u);
    // This failure is logged at Error level rather than Warn.
    EXPECT_EQ(failed[0].level, log::Level::Error);
    EXPECT_EQ(*failed[0].field("error"), "Plaid API error: Plaid API error (HTTP 400): PRODUCT_NOT_READY - not yet");
}

TEST_F(ItemSyncTest, EmptyPagesWithMoreToComeAdvanceTheCursor) {
    // Pages with no entries that still hand out new cursors are not treated as a stall.
    plaid_.page("item-1", {}, {}, {}, true, "c1");
    plaid_.page("item-1", {}, {}, {}, true, "c2");
    plaid_.page("item-1", {}, {}, {}, false, "c3");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, (SyncResult{0, 0, 0}));
    // Three requests carry "", c1 and c2, and the final c3 is stored.
    EXPECT_EQ(plaid_.cursors("item-1"), (std::vector<std::string>{"", "c1", "c2"}));
    EXPECT_EQ(store_.cursor("item-1"), "c3");
}

TEST_F(ItemSyncTest, APagePromisingMoreFromTheSameCursorIsRefusedInsteadOfLooping) {
    store_.exec("UPDATE plaid_items SET cursor = 'c0'");
    store_.record_cursor_writes();
    plaid_.page("item-1", {txn("t1", "pa-1", 1.0)}, {}, {}, true, "c1");
    // The second request, sent with c1, gets c1 back while more is promised.
    plaid_.page("item-1", {txn("t2", "pa-1", 2.0)}, {}, {}, true, "c1");

    auto result = sync();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Plaid);
    EXPECT_EQ(result.error().display(), kDidNotAdvance);
    EXPECT_EQ(plaid_.cursors("item-1"), (std::vector<std::string>{"c0", "c1"}));
    // The refused run writes no cursor at all.
    EXPECT_TRUE(store_.cursor_writes().empty());
    EXPECT_EQ(store_.cursor("item-1"), "c0");
    // t2 was on the refused page.
    EXPECT_EQ(column("id", "t2"), std::nullopt);  // the refused page is not applied

    // The very first page of a new item is judged the same way.
    store_.exec("UPDATE plaid_items SET cursor = NULL");
    // With no stored cursor the first request carries an empty cursor; getting that same value
    // back while more is promised is refused.
    plaid_.page("item-1", {}, {}, {}, true, "");
    auto first = sync();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().display(), kDidNotAdvance);
}

// A server that hands back cursors it gave before (C5, C6, C5, ...) is caught
// at the first repeat, however far back the cursor was sent, the stored one
// included; what the pages before wrote stays and the cursor is not stored.
TEST_F(ItemSyncTest, ACursorThatCyclesBackEndsTheSyncWithTheParseError) {
    // replies[i] is the cursor page i hands out; sent lists the cursors the requests carry.
    const struct {
        const char* name;
        std::vector<std::string> replies;  // every page promises more
        std::vector<std::string> sent;
        std::vector<std::string> written;  // transactions of the pages applied
    } cases[] = {
        {"two-cursor cycle", {"c5", "c6", "c5"}, {"c0", "c5", "c6"}, {"t-0", "t-1"}},
        {"back to the stored cursor", {"c1", "c2", "c3", "c0"}, {"c0", "c1", "c2", "c3"}, {"t-0", "t-1", "t-2"}},
        {"long cycle", {"c1", "c2", "c3", "c4", "c2"}, {"c0", "c1", "c2", "c3", "c4"}, {"t-0", "t-1", "t-2", "t-3"}},
    };
    // Recording is switched on once; test_cursor_writes holds what it records, and each case
    // empties that table.
    store_.record_cursor_writes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_.exec("DELETE FROM transactions");
        store_.exec("UPDATE plaid_items SET cursor = 'c0'");
        store_.exec("DELETE FROM test_cursor_writes");
        // Each case gets a fresh fake server, so pages scripted for one case cannot reach another.
        testing::ScriptedPlaid plaid;
        // Page i adds t-i and promises more. In the two-cursor cycle, c0 gives c5, c5 gives c6,
        // and c6 gives c5 again, which is refused; so t-2 is never written.
        for (std::size_t i = 0; i < c.replies.size(); ++i)
            plaid.page("item-1", {txn("t-" + std::to_string(i), "pa-1", 1.0 + static_cast<double>(i))}, {}, {}, true,
                       c.replies[i]);

        // Uses the case's own client instead of the fixture's.
        auto result = sync_item_transactions(store_.pool(), plaid.client(), store_.item("item-1"));

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), AppError::Kind::Plaid);
        EXPECT_EQ(result.error().display(), kDidNotAdvance);
        EXPECT_EQ(plaid.cursors("item-1"), c.sent);
        EXPECT_TRUE(store_.cursor_writes().empty());
        // The "back to the stored cursor" case shows that the stored c0 counts as already seen.
        EXPECT_EQ(store_.cursor("item-1"), "c0");
        std::vector<std::string> written;
        for (std::size_t i = 0; i < c.replies.size(); ++i)
            if (column("id", "t-" + std::to_string(i))) written.push_back("t-" + std::to_string(i));
        EXPECT_EQ(written, c.written) << "the refused page is not applied";
    }
}

// New cursors on every page and never an end: the sync stops at its page
// bound with the same error. A sync that ends on the bound's last page is
// legitimate and completes.
TEST_F(ItemSyncTest, PagingPastThePageBoundEndsTheSyncWithTheParseError) {
    // A small page bound passed in place of the default.
    constexpr std::size_t kBound = 5;
    store_.exec("UPDATE plaid_items SET cursor = 'c0'");
    // Seven pages, each with a new cursor and each promising more, so paging only stops at the
    // bound.
    for (std::size_t i = 1; i <= kBound + 2; ++i)
        plaid_.page("item-1", {txn("t-" + std::to_string(i), "pa-1", 1.0)}, {}, {}, true, "c" + std::to_string(i));
    store_.record_cursor_writes();

    auto result = sync_item_transactions(store_.pool(), client_, store_.item("item-1"), kBound);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), kDidNotAdvance);
    // Five requests go out, c0 to c4; the fifth page still promises more, which would need a sixth
    // request past the bound.
    EXPECT_EQ(plaid_.cursors("item-1"), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
    EXPECT_TRUE(store_.cursor_writes().empty());
    EXPECT_EQ(store_.cursor("item-1"), "c0");
    // kBound - 1 = 4 rows: t-1 to t-4 are written and the fifth page, refused, is not.
    EXPECT_EQ(store_.count("SELECT count(*) FROM transactions"), static_cast<std::int64_t>(kBound - 1));

    // Exactly kBound pages with the last one ending paging; the cursor is still c0, so this run
    // starts from there.
    testing::ScriptedPlaid exact;
    for (std::size_t i = 1; i <= kBound; ++i)
        exact.page("item-1", {txn("u-" + std::to_string(i), "pa-1", 1.0)}, {}, {}, i < kBound,
                   "d" + std::to_string(i));
    auto complete = sync_item_transactions(store_.pool(), exact.client(), store_.item("item-1"), kBound);
    ASSERT_TRUE(complete) << complete.error().display();
    EXPECT_EQ(complete->added, kBound);
    EXPECT_EQ(store_.cursor("item-1"), "d5");
    // The default bound used when none is passed.
    EXPECT_EQ(kMaxSyncPages, 10'000u);
}

// An account of the item as Plaid describes it, every field the row takes set.
json described_account(const std::string& id, const std::string& name, double current) {
    // available is always current - 10 and limit is null; for 250.0 the row expects 250.0 and
    // 240.0.
    return {{"account_id", id},
            {"balances",
             {{"available", current - 10}, {"current", current}, {"iso_currency_code", "EUR"}, {"limit", nullptr}}},
            {"mask", "4321"},
            {"name", name},
            {"official_name", name + " (official)"},
            {"subtype", "savings"},
            {"type", "depository"}};
}

// Every column the link writes, as one text, for the account row of a Plaid id.
std::optional<std::string> account_row(testing::SyncStore& store, const std::string& plaid_account_id) {
    // ifnull turns optional columns into empty text; a NULL in any other column makes SQLite's ||
    // yield NULL, so the result is nullopt. The last field is 1 when created_at equals updated_at.
    return store.text(
        "SELECT plaid_item_id || '|' || name || '|' || ifnull(official_name, '') || '|' || type || '|' || "
        "ifnull(subtype, '') || '|' || ifnull(mask, '') || '|' || ifnull(institution_name, '') || '|' || "
        "ifnull(current_balance, '') || '|' || ifnull(available_balance, '') || '|' || ifnull(currency_code, '') || "
        "'|' || source || '|' || user_id || '|' || (created_at = updated_at) FROM accounts "
        "WHERE plaid_account_id = ?",
        {plaid_account_id});
}

// The holder shares one more account in Plaid's update mode: /accounts/get
// lists it, the store lacks it. Its row is made as the link makes rows, its
// transactions land on it, and rows that exist keep their own fields, also
// one another item holds.
TEST_F(ItemSyncTest, AnAccountSharedAfterTheLinkIsStoredFromTheBalanceRefreshWithItsTransactions) {
    // A new account row takes its institution_name from the item.
    store_.exec("UPDATE plaid_items SET institution_name = 'First Bank' WHERE item_id = 'item-1'");
    store_.add_item("item-2");
    // pa-other belongs to item-2, and item-1's refresh below also lists it.
    store_.add_account("acc-other-item", "pa-other", "item-2");
    // pa-1 is renamed at the bank to show that an existing row keeps its own name.
    auto renamed = described_account("pa-1", "Renamed at the bank", 75.0);
    plaid_.reply("item-1", "/accounts/get", 200,
                 testing::accounts_body({renamed, described_account("pa-shared", "Holiday Savings", 250.0),
                                         described_account("pa-other", "Another item's", 5.0)}));
    // Both an added entry and a modified entry name pa-shared, which exists only in the refresh's
    // list.
    plaid_.page("item-1", {txn("t-shared", "pa-shared", 12.5), txn("t-1", "pa-1", 1.0)},
                {txn("t-shared-mod", "pa-shared", 3.0)}, {}, false, "c1");

    auto result = sync();

    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result, (SyncResult{2, 1, 0}));
    // Traced: item-1, the described names, type, subtype and mask, First Bank from the item,
    // 250.0/240.0, EUR, source plaid, the local user, and 1 for equal timestamps.
    EXPECT_EQ(account_row(store_, "pa-shared"),
              "item-1|Holiday Savings|Holiday Savings (official)|depository|savings|4321|First Bank|250.0|240.0|EUR|"
              "plaid|" + std::string(LOCAL_USER_ID) + "|1");
    // The refresh's one timestamp, the first clock read.
    EXPECT_EQ(store_.text("SELECT created_at FROM accounts WHERE plaid_account_id = 'pa-shared'"), clock_->text_of(1));
    const auto shared_id = store_.text("SELECT id FROM accounts WHERE plaid_account_id = 'pa-shared'");
    ASSERT_TRUE(shared_id);
    // The new row gets a generated 36-character id.
    EXPECT_EQ(shared_id->size(), 36u);
    EXPECT_EQ(column("account_id", "t-shared"), shared_id);
    EXPECT_EQ(column("account_id", "t-shared-mod"), shared_id);
    EXPECT_EQ(store_.cursor("item-1"), "c1");
    // Neither pa-shared entry was skipped.
    EXPECT_TRUE(logs_.find("no matching account found").empty());
    EXPECT_EQ(fields_of(logs_, "New account from Plaid stored"),
              (LogFields{{"item_id", "item-1"}, {"plaid_account_id", "pa-shared"}, {"described_by", "accounts/get"}}));

    // Existing rows: only the balances the refresh always wrote change.
    EXPECT_EQ(store_.text("SELECT name || '|' || current_balance || '|' || plaid_item_id FROM accounts "
                          "WHERE id = 'acc-1'"),
              "Account acc-1|75.0|item-1");
    EXPECT_EQ(store_.text("SELECT name || '|' || plaid_item_id FROM accounts WHERE id = 'acc-other-item'"),
              "Account acc-other-item|item-2");
    // Four rows: acc-1, acc-2, acc-other-item and pa-shared; pa-other gets no second row under
    // item-1.
    EXPECT_EQ(store_.count("SELECT count(*) FROM accounts"), 4);

    // The next sync finds the row and adds none.
    plaid_.reply("item-1", "/accounts/get", 200,
                 testing::accounts_body({described_account("pa-shared", "Holiday Savings", 260.0)}));
    // The second sync also uses the same account, with a new balance.
    plaid_.page("item-1", {txn("t-shared-2", "pa-shared", 4.0)}, {}, {}, false, "c2");
    auto again = sync();
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(store_.count("SELECT count(*) FROM accounts"), 4);
    EXPECT_EQ(column("account_id", "t-shared-2"), shared_id);
    // The refresh updates the balance of the row the first sync created.
    EXPECT_EQ(store_.count("SELECT current_balance = 260.0 FROM accounts WHERE plaid_account_id = 'pa-shared'"), 1);
}

// An account that only the transaction pages describe (/accounts/get does
// not list it, or fails): its row is made before the first page's entries
// that name it are applied, with that page's timestamp, and only once.
TEST_F(ItemSyncTest, AnAccountGivenOnlyInTheSyncPagesIsStoredBeforeThatPagesTransactions) {
    struct Case {
        const char* what;
        int refresh_status;  // 200: an empty list
    };
    const Case cases[] = {{"the refresh lists no account", 200}, {"the refresh fails", 500}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses an account id of its own, so the first case's row cannot satisfy the
        // second.
        const std::string id = "pa-page-" + std::to_string(n++);
        store_.exec("DELETE FROM transactions");
        // Clearing the cursor makes the sync start from an empty cursor again.
        store_.exec("UPDATE plaid_items SET cursor = NULL");
        // Only the failing case scripts an error for the refresh.
        if (c.refresh_status != 200)
            plaid_.reply_error("item-1", "/accounts/get", c.refresh_status, "INTERNAL_SERVER_ERROR", "down");
        // Clock reads taken before this sync, used to find which read stamps the new row.
        const int clock_before = clock_->reads();
        const testing::Entries accounts = {described_account("pa-1", "Checking", 1.0),
                                           described_account(id, "Opened since", 42.0)};
        // The seventh argument attaches account descriptions to the page; both pages describe the
        // new id.
        plaid_.page("item-1", {txn(id + "-t1", id, 5.0)}, {txn(id + "-t2", id, 6.0)}, {}, true, "c1", accounts);
        plaid_.page("item-1", {txn(id + "-t3", id, 7.0)}, {}, {}, false, "c2", accounts);

        auto result = sync();

        ASSERT_TRUE(result) << result.error().display();
        // t1 and t3 are added and t2 is modified.
        EXPECT_EQ(*result, (SyncResult{2, 1, 0}));
        // The second page's description of the same id does not add another row.
        EXPECT_EQ(store_.count("SELECT count(*) FROM accounts WHERE plaid_account_id = '" + id + "'"), 1);
        // The institution field is empty because this item has no institution_name set.
        EXPECT_EQ(account_row(store_, id),
                  "item-1|Opened since|Opened since (official)|depository|savings|4321||42.0|32.0|EUR|plaid|" +
                      std::string(LOCAL_USER_ID) + "|1");
        // Clock reads of this sync: the refresh's (when it got a reply), then the first page's.
        EXPECT_EQ(store_.text("SELECT created_at FROM accounts WHERE plaid_account_id = ?", {id}),
                  clock_->text_of(clock_before + (c.refresh_status == 200 ? 2 : 1)));
        const auto row_id = store_.text("SELECT id FROM accounts WHERE plaid_account_id = ?", {id});
        for (const auto* t : {"-t1", "-t2", "-t3"}) EXPECT_EQ(column("account_id", id + t), row_id) << t;
        EXPECT_EQ(store_.cursor("item-1"), "c2");
        const auto stored = logs_.find("New account from Plaid stored");
        // logs_ is not cleared between cases, so after case n there are n such messages.
        ASSERT_EQ(stored.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(stored.back().fields,
                  (LogFields{{"item_id", "item-1"}, {"plaid_account_id", id}, {"described_by", "transactions/sync"}}));
    }
    EXPECT_TRUE(logs_.find("no matching account found").empty());
    // pa-1, also described in the pages, keeps a single row.
    EXPECT_EQ(store_.count("SELECT count(*) FROM accounts WHERE plaid_account_id = 'pa-1'"), 1);
}

// When the refresh failed, an entry of an account that Plaid describes
// nowhere may belong to one /accounts/get would have listed: the item fails
// with the refresh's error and keeps its cursor, so the next sync brings the
// entry again; what came before it stays. After a refresh that succeeded the
// same entry is skipped, as before.
TEST_F(ItemSyncTest, ARefreshThatFailedStopsTheItemAtAnAccountDescribedNowhere) {
    // The same rules hold whether the entry comes in the added list or the modified list.
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified ? "a modified entry" : "an added entry");
        store_.exec("DELETE FROM transactions");
        // Removes the pa-ghost row that the previous iteration's rerun stored.
        store_.exec("DELETE FROM accounts WHERE plaid_account_id = 'pa-ghost'");
        store_.exec("UPDATE plaid_items SET cursor = 'c0'");
        logs_.clear();
        // The refresh fails, so an unknown account cannot be told apart from one it would have
        // listed.
        plaid_.reply_error("item-1", "/accounts/get", 400, "ITEM_LOGIN_REQUIRED", "login again");
        plaid_.page("item-1", {txn("t-before", "pa-1", 1.0)}, {}, {}, true, "c1");
        // The entry on page two names an account described nowhere.
        const testing::Entries ghost = {txn("t-ghost", "pa-ghost", 2.0)};
        plaid_.page("item-1", modified ? testing::Entries{} : ghost, modified ? ghost : testing::Entries{}, {}, false,
                    "c2");

        auto failed = sync();

        ASSERT_FALSE(failed);
        // The sync fails with the refresh's error rather than a paging error.
        EXPECT_EQ(failed.error().display(),
                  "Plaid API error: Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login again");
        // The cursor stays at c0 so the entry comes back on the next sync.
        EXPECT_EQ(store_.cursor("item-1"), "c0");
        // t-before, from the page before, is kept.
        EXPECT_NE(column("id", "t-before"), std::nullopt);
        EXPECT_EQ(column("id", "t-ghost"), std::nullopt);
        EXPECT_TRUE(logs_.find("no matching account found").empty());
        // The fields name the account and the entry that stopped the item.
        EXPECT_EQ(fields_of(logs_, "No matching account found and the balance refresh failed"),
                  (LogFields{{"item_id", "item-1"}, {"plaid_account_id", "pa-ghost"}, {"transaction_id", "t-ghost"}}));

        // The next sync's refresh lists the account: the entry comes again and lands.
        plaid_.reply("item-1", "/accounts/get", 200,
                     testing::accounts_body({described_account("pa-ghost", "Found", 9.0)}));
        // The rerun replays from c0.
        plaid_.page("item-1", {txn("t-before", "pa-1", 1.0)}, {}, {}, true, "c1");
        plaid_.page("item-1", modified ? testing::Entries{} : ghost, modified ? ghost : testing::Entries{}, {}, false,
                    "c2");
        auto rerun = sync();
        ASSERT_TRUE(rerun) << rerun.error().display();
        EXPECT_EQ(store_.cursor("item-1"), "c2");
        // The entry lands on the row the refresh has just stored.
        EXPECT_EQ(column("account_id", "t-ghost"),
                  store_.text("SELECT id FROM accounts WHERE plaid_account_id = 'pa-ghost'"));
    }

    // A refresh that succeeded: the entry of an account described nowhere is skipped and the cursor moves.
    store_.exec("UPDATE plaid_items SET cursor = 'c0'");
    logs_.clear();
    // The item has no account pa-nowhere, and the test's comment states that this run's refresh
    // succeeds.
    plaid_.page("item-1", {txn("t-nowhere", "pa-nowhere", 2.0)}, {}, {}, false, "c3");
    auto skipped = sync();
    ASSERT_TRUE(skipped) << skipped.error().display();
    // The skipped entry is not counted.
    EXPECT_EQ(*skipped, (SyncResult{0, 0, 0}));
    EXPECT_EQ(store_.cursor("item-1"), "c3");
    // After a successful refresh, the ordinary skip warning is logged.
    EXPECT_EQ(logs_.find("Skipping transaction — no matching account found").size(), 1u);
}

TEST_F(ItemSyncTest, AnUnreadablePageIsAPlaidParseError) {
    // The body has an added list and nothing else.
    plaid_.reply("item-1", "/transactions/sync", 200, {{"added", json::array()}});

    auto result = sync();

    ASSERT_FALSE(result);
    // rfind(..., 0) == 0 checks that the text starts with the parse-error prefix; the rest of the
    // message is not fixed.
    EXPECT_EQ(result.error().display().rfind("Plaid API error: Plaid parse error: ", 0), 0u)
        << result.error().display();
    // No cursor is stored after an unreadable page.
    EXPECT_EQ(store_.cursor("item-1"), std::nullopt);
}

}  // namespace
}  // namespace tavolen::sync
