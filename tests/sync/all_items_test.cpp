// The sync of every active item and the marking of items whose bank login
// has expired.

#include <gtest/gtest.h>

#include "db/db_error.hpp"
#include "log/log.hpp"
#include "sync/all_items.hpp"
#include "sync_fixture.hpp"

namespace tavolen::sync {
namespace {

using testing::FakePlaid;
using testing::fields_of;
using testing::LogFields;
using testing::txn;

// Adds item helpers to testing::SyncCase, whose store_, plaid_, client_ and logs_ the tests below
// use.
class AllItemsTest : public testing::SyncCase {
protected:
    // Account ids are derived from the item id, e.g. item-a gets acc-item-a with provider id
    // pa-item-a. This matches the pa- ids that the fake transaction pages refer to.
    void add_item_with_account(const std::string& item_id, const std::string& status = "active") {
        store_.add_item(item_id, std::nullopt, status, "Bank of " + item_id);
        store_.add_account("acc-" + item_id, "pa-" + item_id, item_id);
    }

    // nullopt when the item row is missing or its status is NULL.
    std::optional<std::string> status(const std::string& item_id) {
        return store_.text("SELECT status FROM plaid_items WHERE item_id = ?", {item_id});
    }
};

TEST_F(AllItemsTest, OneItemNeedingLoginIsMarkedAndTheOthersStillSync) {
    for (const auto* item : {"item-a", "item-b", "item-c"}) add_item_with_account(item);
    // Only item-a and item-c get a page, each with one transaction and a cursor c-<item>. item-b
    // instead answers both endpoints with ITEM_LOGIN_REQUIRED.
    for (const auto* item : {"item-a", "item-c"}) {
        plaid_.page(item, {txn(std::string("t-") + item, std::string("pa-") + item, 1.0)}, {}, {}, false,
                    std::string("c-") + item);
    }
    plaid_.reply_error("item-b", "/accounts/get", 400, "ITEM_LOGIN_REQUIRED", "the login details have changed");
    plaid_.reply_error("item-b", "/transactions/sync", 400, "ITEM_LOGIN_REQUIRED", "the login details have changed");

    auto outcomes = sync_all_items(store_.pool(), client_);

    // One item's failure shows up in its own entry, not as an error of the whole call.
    ASSERT_TRUE(outcomes) << outcomes.error().display();
    ASSERT_EQ(outcomes->size(), 3u);
    std::vector<std::string> order;
    for (const auto& [item_id, result] : *outcomes) {
        order.push_back(item_id);
        EXPECT_EQ(result.has_value(), item_id != "item-b") << item_id;
    }
    // Outcomes come back in the order the items were added.
    EXPECT_EQ(order, (std::vector<std::string>{"item-a", "item-b", "item-c"}));
    // Index 1 is item-b, given the order checked above.
    const auto& failed = (*outcomes)[1].second;
    EXPECT_NE(failed.error().display().find("ITEM_LOGIN_REQUIRED"), std::string::npos);
    EXPECT_EQ((*outcomes)[2].second->added, 1u);

    EXPECT_EQ(status("item-a"), "active");
    EXPECT_EQ(status("item-b"), "login_required");
    EXPECT_EQ(status("item-c"), "active");
    EXPECT_EQ(store_.cursor("item-a"), "c-item-a");
    // item-b never completed a sync, so no cursor was stored for it.
    EXPECT_EQ(store_.cursor("item-b"), std::nullopt);
    EXPECT_EQ(store_.cursor("item-c"), "c-item-c");
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 2);
    // The marked item's updated_at must differ from this fixed timestamp, so the marking is
    // expected to touch it.
    EXPECT_NE(store_.text("SELECT updated_at FROM plaid_items WHERE item_id = 'item-b'"),
              "2026-01-01T00:00:00+00:00");

    const auto item_failed = logs_.find("Item sync failed");
    ASSERT_EQ(item_failed.size(), 1u);
    EXPECT_EQ(item_failed[0].level, log::Level::Error);
    EXPECT_EQ(item_failed[0].fields, (LogFields{{"item_id", "item-b"}, {"error", failed.error().display()}}));
    const auto marked = logs_.find("Item marked login_required — user must re-authenticate via Plaid Link");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].level, log::Level::Warn);
    EXPECT_EQ(marked[0].fields, (LogFields{{"item_id", "item-b"}}));
    const auto succeeded = logs_.find("Item sync succeeded");
    // Two successes, item-a then item-c, so index 1 is item-c.
    ASSERT_EQ(succeeded.size(), 2u);
    EXPECT_EQ(succeeded[1].fields,
              (LogFields{{"item_id", "item-c"}, {"added", "1"}, {"modified", "0"}, {"removed", "0"}}));
    EXPECT_EQ(fields_of(logs_, "Starting sync for all active items"), (LogFields{{"item_count", "3"}}));
    EXPECT_EQ(fields_of(logs_, "Sync all items completed"),
              (LogFields{{"total_items", "3"}, {"succeeded", "2"}, {"failed", "1"}}));

    // The marked item is left out from now on.
    plaid_.server().clear_requests();
    // The second run lists only active items, so item-b gets neither an outcome nor a request.
    auto again = sync_all_items(store_.pool(), client_);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 2u);
    EXPECT_TRUE(plaid_.calls("item-b").empty());
}

TEST_F(AllItemsTest, NoActiveItemGivesAnEmptyListAndZeroCounts) {
    // The only item is already login_required, so there is no active item to sync.
    add_item_with_account("item-x", "login_required");

    auto outcomes = sync_all_items(store_.pool(), client_);

    ASSERT_TRUE(outcomes);
    EXPECT_TRUE(outcomes->empty());
    EXPECT_TRUE(plaid_.server().requests().empty());
    EXPECT_EQ(fields_of(logs_, "Starting sync for all active items"), (LogFields{{"item_count", "0"}}));
    EXPECT_EQ(fields_of(logs_, "Sync all items completed"),
              (LogFields{{"total_items", "0"}, {"succeeded", "0"}, {"failed", "0"}}));
}

TEST_F(AllItemsTest, UnreadableItemsFailTheWholeRun) {
    // With the items table gone, listing the items fails, and the whole call returns a Database
    // error before any request is sent.
    store_.exec("DROP TABLE plaid_items");

    auto outcomes = sync_all_items(store_.pool(), client_);

    ASSERT_FALSE(outcomes);
    EXPECT_EQ(outcomes.error().kind(), AppError::Kind::Database);
    EXPECT_TRUE(plaid_.server().requests().empty());
}

TEST_F(AllItemsTest, OnlyTheExactLoginCodeMarksAnItem) {
    struct Case {
        const char* name;
        AppError error;
        bool marks;
    };
    // Matching is case-sensitive and reads the display text, not the error kind. A database error
    // whose message carries ITEM_LOGIN_REQUIRED marks the item, while lower-case codes do not.
    const Case cases[] = {
        {"Plaid's code", AppError::plaid("Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login"), true},
        {"lower case", AppError::plaid("Plaid API error (HTTP 400): item_login_required - login"), false},
        {"access revoked", AppError::plaid("Plaid API error (HTTP 400): USER_PERMISSION_REVOKED - revoked"), true},
        {"revoked, lower case", AppError::plaid("Plaid API error (HTTP 400): user_permission_revoked - x"), false},
        {"another Plaid code", AppError::plaid("Plaid API error (HTTP 400): INVALID_ACCESS_TOKEN - bad"), false},
        {"database error", AppError(db::DbError::sqlite(5, "database is locked")), false},
        {"database error carrying the code", AppError(db::DbError::sqlite(1, "ITEM_LOGIN_REQUIRED")), true},
    };
    // Every case reuses item-m, so its rows are deleted at the end of each pass, accounts (which
    // name the item) before plaid_items.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add_item_with_account("item-m");
        // Clearing the capture keeps the marking count per case.
        logs_.clear();

        check_and_mark_login_required(store_.pool(), "item-m", c.error);

        EXPECT_EQ(status("item-m"), c.marks ? "login_required" : "active");
        EXPECT_EQ(logs_.find("Item marked login_required").size(), c.marks ? 1u : 0u);
        store_.exec("DELETE FROM accounts");
        store_.exec("DELETE FROM plaid_items");
    }
}

// Plaid's error replies as its documentation shows them: the codes that only
// the user can mend through Link (an expired login, access the account holder
// revoked) take the item out of later runs; any other failure leaves it to be
// tried again.
TEST_F(AllItemsTest, ItemsThatNeedTheUserInLinkAreMarkedOthersStayActive) {
    struct Case {
        const char* code;
        std::optional<const char*> error_type;  // none: as documented
        bool marks;
    };
    const Case cases[] = {
        {"ITEM_LOGIN_REQUIRED", std::nullopt, true},
        {"USER_PERMISSION_REVOKED", std::nullopt, true},
        {"USER_PERMISSION_REVOKED", "ITEM_ERROR", true},  // the type its webhook's error carries
        {"ITEM_NOT_FOUND", std::nullopt, false},
        {"INSTITUTION_DOWN", "INSTITUTION_ERROR", false},
    };
    for (const auto& c : cases) {
        // The trace reads "documented" when a case keeps the documented error type.
        SCOPED_TRACE(std::string(c.code) + " " + c.error_type.value_or("documented"));
        add_item_with_account("item-ok");
        add_item_with_account("item-m");
        auto body = FakePlaid::documented_error(c.code);
        // Only error_type is overridden; the documented code and message stay.
        if (c.error_type) body["error_type"] = *c.error_type;
        // Both endpoints fail, so the item fails whichever of the two the sync calls first.
        for (const auto* path : {"/accounts/get", "/transactions/sync"}) plaid_.reply("item-m", path, 400, body);
        logs_.clear();

        auto outcomes = sync_all_items(store_.pool(), client_);

        ASSERT_TRUE(outcomes) << outcomes.error().display();
        ASSERT_EQ(outcomes->size(), 2u);
        for (const auto& [item_id, result] : *outcomes) {
            EXPECT_EQ(result.has_value(), item_id == "item-ok") << item_id;
            if (!result) {
                EXPECT_NE(result.error().display().find(c.code), std::string::npos);
            }
        }
        EXPECT_EQ(status("item-m"), c.marks ? "login_required" : "active");
        EXPECT_EQ(status("item-ok"), "active");
        EXPECT_EQ(logs_.find("Item marked login_required").size(), c.marks ? 1u : 0u);

        // A marked item is not asked again; any other is.
        plaid_.server().clear_requests();
        auto again = sync_all_items(store_.pool(), client_);
        ASSERT_TRUE(again);
        // An unmarked item stays active and is synced again, so both items are listed.
        EXPECT_EQ(again->size(), c.marks ? 1u : 2u);
        EXPECT_EQ(plaid_.calls("item-m").empty(), c.marks);
        // item-ok's synced transactions are removed too, before the accounts and items they belong
        // to.
        store_.exec("DELETE FROM transactions");
        store_.exec("DELETE FROM accounts");
        store_.exec("DELETE FROM plaid_items");
    }
}

TEST_F(AllItemsTest, MarkingAMissingItemStillLogsTheMarking) {
    // No row exists for item-gone, yet the marking is still expected to be logged.
    check_and_mark_login_required(store_.pool(), "item-gone",
                                  AppError::plaid("Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login"));

    const auto marked = logs_.find("Item marked login_required — user must re-authenticate via Plaid Link");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(*marked[0].field("item_id"), "item-gone");
}

TEST_F(AllItemsTest, AFailedMarkingIsOnlyLoggedAndTheItemStaysActive) {
    add_item_with_account("item-m");
    // The trigger makes any status update on plaid_items fail, so the marking's UPDATE returns an
    // error.
    store_.fail_when("test_fail_mark", "BEFORE UPDATE OF status ON plaid_items");

    check_and_mark_login_required(store_.pool(), "item-m",
                                  AppError::plaid("Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login"));

    EXPECT_EQ(status("item-m"), "active");
    const auto warned = logs_.find("Failed to mark item login_required in DB");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(*warned[0].field("item_id"), "item-m");
    EXPECT_NE(warned[0].field("error")->find("injected failure"), std::string::npos);
    // The prefix search shows that the success message was never logged after the failed update.
    EXPECT_TRUE(logs_.find("Item marked login_required —").empty());
}

}  // namespace
}  // namespace tavolen::sync
