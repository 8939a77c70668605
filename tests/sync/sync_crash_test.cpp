// The driver killed with SIGKILL at twenty moments of a sync_all over 10,000
// transactions (twenty items of 500), each time started again: the store
// opens, its integrity check passes and holds only rows exactly as Plaid sent
// them, every item whose cursor was stored has all its rows, and the sync_all
// after the last kill reaches exactly the rows of an uninterrupted run.
//
// The kills follow the download: kill point i is a page of item i plus a delay
// after that page was sent, so it lands inside the page's writes, between
// pages, in the cursor write or, for the last points, in the refresh. Each
// restart's sync_all resumes from the stored cursors and is the run the next
// point interrupts, so the twenty kills cost about one full download.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

constexpr int kItems = 20;
constexpr int kPerItem = 500;  // 10,000 in all, 5 pages of 100 per item
constexpr int kPagesPerItem = kPerItem / 100;

struct StoredTransaction {
    std::string plaid_transaction_id;
    std::string plaid_account_id;
    double amount;
    std::string date;
    std::string name;
    std::optional<std::string> merchant_name;
    bool pending;

    static Result<StoredTransaction, db::DbError> from_row(const db::Row& row) {
        return StoredTransaction{TRY(row.text("plaid_transaction_id")), TRY(row.text("plaid_account_id")),
                                 TRY(row.real("amount")),  TRY(row.text("date")),
                                 TRY(row.text("name")),    TRY(row.optional_text("merchant_name")),
                                 TRY(row.boolean("pending"))};
    }
    bool operator==(const StoredTransaction&) const = default;
};

struct Text {
    std::string value;
    static Result<Text, db::DbError> from_row(const db::Row& row) { return Text{TRY(row.text("value"))}; }
};

std::string item_name(int i) { return "crash" + std::to_string(i); }

class SyncCrash : public BankSession {
protected:
    std::map<std::string, StoredTransaction> rows() {
        auto all = store()->fetch_all<StoredTransaction>(
            "SELECT t.plaid_transaction_id, a.plaid_account_id, t.amount, t.date, t.name, t.merchant_name, t.pending "
            "FROM transactions t JOIN accounts a ON a.id = t.account_id");
        EXPECT_TRUE(all) << all.error().display();
        std::map<std::string, StoredTransaction> out;
        if (all)
            for (auto& row : *all) out.emplace(row.plaid_transaction_id, row);
        EXPECT_EQ(out.size(), all ? all->size() : 0u) << "a transaction is stored twice";
        return out;
    }

    // The items and their accounts, as a link leaves them before any sync.
    void seed_items() {
        for (int i = 0; i < kItems; ++i) {
            const std::string n = item_name(i);
            ASSERT_TRUE(store()->execute("INSERT INTO plaid_items (id, item_id, access_token, institution_id, "
                                         "institution_name, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, "
                                         "'active', '2026-12-01T00:00:00+00:00', '2026-12-01T00:00:00+00:00')",
                                         "row-" + n, "item-" + n, "access-" + n, "ins_" + n, n));
            for (int a = 0; a < 2; ++a)
                ASSERT_TRUE(store()->execute(
                    "INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, type, created_at, updated_at) "
                    "VALUES (?, ?, ?, 'Account', 'depository', '2026-12-01T00:00:00+00:00', "
                    "'2026-12-01T00:00:00+00:00')",
                    n + "-row-" + std::to_string(a), n + "-acc-" + std::to_string(a), "item-" + n));
        }
    }

    std::string cursor_of(int i) {
        auto row = store()->fetch_optional<Text>("SELECT cursor AS value FROM plaid_items WHERE item_id = ?",
                                                 "item-" + item_name(i));
        return row && *row ? (*row)->value : std::string();
    }
};

TEST_F(SyncCrash, KilledAtTwentyMomentsOfASyncAllTheStoreRecoversAndConverges) {
    std::map<std::string, StoredTransaction> expected;
    for (int i = 0; i < kItems; ++i) {
        auto item = bank_item(item_name(i), 2, kPerItem);
        for (const auto& t : item.transactions)
            expected.emplace(t["transaction_id"],
                             StoredTransaction{t["transaction_id"], t["account_id"], t["amount"], t["date"], t["name"],
                                               t["merchant_name"], t["pending"]});
        bank_.add_item(std::move(item));
    }

    auto driver = start();
    seed_items();

    std::atomic<pid_t> victim{0};
    std::atomic<int> kill_item{-1};
    std::atomic<int> kill_page{-1};
    std::atomic<int> kill_delay_ms{0};
    std::mutex killer_mu;
    std::thread killer;  // guarded by killer_mu
    bank_.on_page([&](const std::string& access_token, int page) {
        const int item = kill_item.load();
        if (item < 0 || access_token != "access-" + item_name(item) || page != kill_page.load()) return;
        kill_item = -1;
        std::lock_guard lock(killer_mu);
        killer = std::thread([pid = victim.load(), delay = kill_delay_ms.load()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(pid, SIGKILL);
        });
    });

    for (int point = 0; point < kItems; ++point) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        const bool last = point >= kItems - 3;
        kill_delay_ms = (point * 7) % 23 + (last ? 40 * (point - kItems + 4) : 0);
        victim = driver->pid();
        kill_page = last ? kPagesPerItem - 1 : (point * 3 + 1) % kPagesPerItem;
        kill_item = point;
        driver->send_line(Json{{"id", "doomed"}, {"invoke", "sync_all"}, {"args", Json::object()}}.dump());
        const int status = driver->finish(600s);
        {
            std::lock_guard lock(killer_mu);
            if (killer.joinable()) killer.join();
        }
        // The last point aims at the refresh, which a fast machine may finish first.
        if (point + 1 < kItems || status != 0) {
            ASSERT_EQ(status, 128 + SIGKILL) << "the driver was not killed";
        }

        driver = start({}, /*with_credentials=*/false);  // the keyring still holds them
        auto check = store()->fetch_one<Text>("SELECT integrity_check AS value FROM pragma_integrity_check()");
        ASSERT_TRUE(check) << check.error().display();
        EXPECT_EQ(check->value, "ok");
        const auto now = rows();
        for (const auto& [id, row] : now) {
            auto it = expected.find(id);
            ASSERT_NE(it, expected.end()) << id;
            EXPECT_TRUE(it->second == row) << id;
        }
        for (int i = 0; i < kItems; ++i) {
            if (cursor_of(i).empty()) continue;
            for (int n = 0; n < kPerItem; ++n)
                EXPECT_TRUE(now.contains(item_name(i) + "-txn-" + std::to_string(n))) << "item " << i << " row " << n;
        }
    }

    auto last = driver->invoke("sync_all", Json::object(), 600s);
    ASSERT_EQ(last["ok"], true) << last.dump();
    EXPECT_EQ(last["value"]["succeeded"], kItems);
    EXPECT_TRUE(rows() == expected) << "the sync_all after the kills did not reach the uninterrupted run's rows";
    EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
