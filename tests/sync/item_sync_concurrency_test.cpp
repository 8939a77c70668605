// Syncs of one item started at the same time (the all-items sync and a
// detached sync after a link) run one after the other; other items do not
// wait for them.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "sync/item_sync.hpp"
#include "sync_fixture.hpp"

namespace tavolen::sync {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedPlaid;
using testing::SyncStore;
using testing::txn;

class ConcurrentSyncTest : public ::testing::Test {
protected:
    ConcurrentSyncTest() {
        for (const auto* item : {"item-1", "item-2"}) {
            store_.add_item(item);
            store_.add_account(std::string("acc-") + item, std::string("pa-") + item, item);
        }
    }

    std::future<AppResult<SyncResult>> sync_in_background(const std::string& item_id) {
        auto item = store_.item(item_id);  // read now, as a caller would
        return std::async(std::launch::async, [this, item] {
            return sync_item_transactions(store_.pool(), client_, item);
        });
    }

    SyncStore store_;
    ScriptedPlaid plaid_;
    plaid::PlaidClient client_ = plaid_.client();
};

TEST_F(ConcurrentSyncTest, TwoSyncsOfOneItemDoNotInterleave) {
    // The older sync sees t1 added; the newer one, after it, sees t1 removed.
    auto first_page = plaid_.hold("item-1", "/transactions/sync");
    plaid_.page("item-1", {txn("t1", "pa-item-1", 1.0)}, {}, {}, false, "c1");
    plaid_.page("item-1", {}, {}, {"t1"}, false, "c2");

    auto older = sync_in_background("item-1");
    ASSERT_TRUE(first_page->wait_arrived());
    auto newer = sync_in_background("item-1");

    // While the older sync waits for its page, the newer one has sent nothing.
    EXPECT_EQ(newer.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(plaid_.calls("item-1"), (std::vector<std::string>{"/accounts/get", "/transactions/sync "}));

    first_page->release();
    auto older_result = older.get();
    auto newer_result = newer.get();
    ASSERT_TRUE(older_result) << older_result.error().display();
    ASSERT_TRUE(newer_result) << newer_result.error().display();

    // The newer sync continued from the cursor the older one stored.
    EXPECT_EQ(plaid_.calls("item-1"),
              (std::vector<std::string>{"/accounts/get", "/transactions/sync ", "/transactions/recurring/get",
                                        "/accounts/get", "/transactions/sync c1", "/transactions/recurring/get"}));
    EXPECT_EQ(store_.count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(store_.cursor("item-1"), "c2");
}

TEST_F(ConcurrentSyncTest, AnotherItemSyncsWhileOneIsHeldUp) {
    auto held = plaid_.hold("item-1", "/transactions/sync");
    auto slow = sync_in_background("item-1");
    ASSERT_TRUE(held->wait_arrived());

    plaid_.page("item-2", {txn("t2", "pa-item-2", 2.0)}, {}, {}, false, "c2");
    auto other = sync_in_background("item-2");
    ASSERT_EQ(other.wait_for(30s), std::future_status::ready);
    auto other_result = other.get();
    ASSERT_TRUE(other_result) << other_result.error().display();
    EXPECT_EQ(store_.cursor("item-2"), "c2");
    EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);

    held->release();
    EXPECT_TRUE(slow.get());
}

}  // namespace
}  // namespace tavolen::sync
