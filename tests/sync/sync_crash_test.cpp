// The driver killed with SIGKILL at moments spread over a sync_all of 10,000
// transactions, then started again: the store opens, its integrity check
// passes, and the next sync_all reaches exactly the rows of an uninterrupted
// run. Each kill point is a page of one item's download plus a delay after the
// page was sent, so the kill lands inside that page's writes, between pages, in
// the cursor write or in the refresh.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "sync/driver_fixture.hpp"

namespace tavolen::testing {
namespace {

constexpr int kItems = 2;
constexpr int kPerItem = 5000;  // 10,000 in all, 50 pages of 100 per item
constexpr int kPagesPerItem = kPerItem / 100;
constexpr int kKillPoints = 20;

struct StoredTransaction {
    std::string plaid_transaction_id;
    std::string plaid_account_id;
    double amount;
    std::string date;
    std::string name;
    bool pending;

    static Result<StoredTransaction, db::DbError> from_row(const db::Row& row) {
        return StoredTransaction{TRY(row.text("plaid_transaction_id")), TRY(row.text("plaid_account_id")),
                                 TRY(row.real("amount")),  TRY(row.text("date")),
                                 TRY(row.text("name")),    TRY(row.boolean("pending"))};
    }
    bool operator==(const StoredTransaction&) const = default;
};

struct IntegrityCheck {
    std::string result;
    static Result<IntegrityCheck, db::DbError> from_row(const db::Row& row) {
        return IntegrityCheck{TRY(row.text("integrity_check"))};
    }
};

class SyncCrash : public DriverSyncTest {
protected:
    std::vector<StoredTransaction> rows() {
        auto all = store()->fetch_all<StoredTransaction>(
            "SELECT t.plaid_transaction_id, a.plaid_account_id, t.amount, t.date, t.name, t.pending "
            "FROM transactions t JOIN accounts a ON a.id = t.account_id ORDER BY t.plaid_transaction_id");
        EXPECT_TRUE(all) << all.error().display();
        return all ? *all : std::vector<StoredTransaction>{};
    }

    void start_over() {
        // The store as right after linking: no transactions, no cursor.
        ASSERT_TRUE(store()->execute("DELETE FROM transactions"));
        ASSERT_TRUE(store()->execute("UPDATE plaid_items SET cursor = NULL"));
    }
};

TEST_F(SyncCrash, KilledAtTwentyMomentsOfASyncAllTheStoreRecoversAndConverges) {
    for (int i = 0; i < kItems; ++i) bank_.add_item(bank_item("crash" + std::to_string(i), 2, kPerItem));

    // The uninterrupted run: link both items, then one sync_all.
    auto driver = start();
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "crash" + std::to_string(i);
        Json args = {{"publicToken", "public-" + name}, {"institutionId", "ins_" + name}, {"institutionName", name}};
        ASSERT_EQ(driver->invoke("exchange_public_token", args, 120s)["ok"], true);
    }
    wait_idle(*driver);
    start_over();
    ASSERT_EQ(driver->invoke("sync_all", Json::object(), 600s)["value"]["succeeded"], kItems);
    const auto expected = rows();
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kItems * kPerItem));

    std::atomic<pid_t> victim{0};
    std::atomic<int> kill_item{-1};
    std::atomic<int> kill_page{-1};
    std::atomic<int> kill_delay_ms{0};
    std::thread killer;
    bank_.on_page([&](const std::string& access_token, int page) {
        const int item = kill_item.load();
        if (item < 0 || access_token != "access-crash" + std::to_string(item) || page != kill_page.load()) return;
        kill_item = -1;
        killer = std::thread([pid = victim.load(), delay = kill_delay_ms.load()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(pid, SIGKILL);
        });
    });

    for (int point = 0; point < kKillPoints; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        start_over();
        // Spread over both items and all their pages; the last points fall at
        // the end of the download, where the cursor and the refresh are written.
        const int item = point % kItems;
        const int page = point >= kKillPoints - 2 ? kPagesPerItem - 1 : (point * 11 + 3) % kPagesPerItem;
        kill_delay_ms = (point * 7) % 23 + (point >= kKillPoints - 2 ? 40 * (point - kKillPoints + 3) : 0);
        victim = driver->pid();
        kill_page = page;
        kill_item = item;
        driver->send_line(Json{{"id", "doomed"}, {"invoke", "sync_all"}, {"args", Json::object()}}.dump());
        EXPECT_EQ(driver->finish(600s), 128 + SIGKILL) << "the driver was not killed";
        if (killer.joinable()) killer.join();

        driver = start({}, /*with_credentials=*/false);  // the keyring still holds them
        auto check = store()->fetch_one<IntegrityCheck>("PRAGMA integrity_check");
        ASSERT_TRUE(check) << check.error().display();
        EXPECT_EQ(check->result, "ok");
        auto again = driver->invoke("sync_all", Json::object(), 600s);
        ASSERT_EQ(again["ok"], true) << again.dump();
        EXPECT_EQ(again["value"]["succeeded"], kItems);
        EXPECT_TRUE(rows() == expected) << "the second sync_all did not reach the uninterrupted run's rows";
    }
    EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
