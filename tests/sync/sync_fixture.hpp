#pragma once
// What the synchronisation tests share: a migrated store on disk, a clock
// that ticks on every read, and a fake Plaid server whose replies are
// scripted per item (by access token) and per endpoint.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "log/log.hpp"
#include "models/plaid_item.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "support/test_store.hpp"

namespace tavolen::testing {

// Moves one second forward every time it is read, so each timestamp the code
// takes is distinct: the n-th read answers `start + n s` (n from 1).
class TickingClock final : public Clock {
public:
    explicit TickingClock(SysTime start) : start_(start) {}
    SysTime now_utc() const override;
    date::year_month_day today_local() const override;

    // The text rfc3339_utc gives for the n-th read.
    std::string text_of(int n) const;
    int reads() const { return reads_.load(); }

private:
    SysTime start_;
    mutable std::atomic<int> reads_{0};
};

// A fresh, fully migrated store with items, accounts and transactions as
// the synchronisation tests need them.
class SyncStore : public TestStore {
public:
    void add_item(const std::string& item_id, std::optional<std::string> cursor = std::nullopt,
                  const std::string& status = "active", std::optional<std::string> institution = std::nullopt);
    void add_account(const std::string& id, std::optional<std::string> plaid_account_id,
                     std::optional<std::string> item_id, const std::string& source = "plaid");
    void add_transaction(const std::string& id, const std::string& plaid_transaction_id, const std::string& account_id);
    std::optional<std::string> cursor(const std::string& item_id);

    // From now on every write of plaid_items.cursor is recorded; see cursor_writes().
    void record_cursor_writes();
    std::vector<std::string> cursor_writes();

    // Makes one kind of statement fail with "injected failure" through a trigger
    // (`table` and `when` are SQL of the test, e.g. "BEFORE INSERT ON transactions").
    void fail_when(const std::string& name, const std::string& event, const std::string& condition = "1");
};

// The access token the fixture gives an item: "access-" + item id.
std::string access_token_of(const std::string& item_id);

// Lists of reply entries. A vector, not a JSON initializer list, which would
// take a single entry for the object itself.
using Entries = std::vector<nlohmann::json>;

// Reply bodies of Plaid.
// A page's `accounts` member is written only when `accounts` holds any.
nlohmann::json sync_page(const Entries& added, const Entries& modified, const std::vector<std::string>& removed_ids,
                         bool has_more, const std::string& next_cursor, const Entries& accounts = {});
nlohmann::json accounts_body(const Entries& accounts);
nlohmann::json recurring_body(const Entries& inflow, const Entries& outflow);
nlohmann::json error_body(const std::string& code, const std::string& message);

// A Plaid transaction with the given fields and a category, no merchant.
nlohmann::json txn(const std::string& id, const std::string& account_id, double amount,
                   const std::string& date = "2026-12-01", const std::string& name = "Coffee");

using LogFields = std::vector<std::pair<std::string, std::string>>;
// The fields, in order, of the one captured event whose message contains
// `message`; a test failure (and no fields) when there is not exactly one.
LogFields fields_of(const log::Capture& logs, std::string_view message);

// Holds one request at the fake server until the test lets it go. Both waits
// are bounded, so a failing test ends instead of hanging.
class Gate {
public:
    // False when the request did not arrive in time.
    [[nodiscard]] bool wait_arrived();
    bool arrived() const;
    void release();

    // Called on the server's thread.
    void pass();

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool arrived_ = false;   // guarded by mu_
    bool released_ = false;  // guarded by mu_
};

// A fake Plaid server scripted per item: replies are queued per access token
// and endpoint path; an endpoint without a queued reply answers a default
// (empty accounts, one empty final page, no streams).
class ScriptedPlaid {
public:
    ScriptedPlaid();

    plaid::PlaidClient client() const { return fake_.client(); }
    FakeServer& server() { return fake_.server(); }

    void reply(const std::string& item_id, const std::string& path, int status, const nlohmann::json& body);
    void reply_error(const std::string& item_id, const std::string& path, int status, const std::string& code,
                     const std::string& message = "the request failed");
    void page(const std::string& item_id, const Entries& added, const Entries& modified,
              const std::vector<std::string>& removed_ids, bool has_more, const std::string& next_cursor,
              const Entries& accounts = {});
    // The next reply to this item and path waits at the gate before it is sent.
    std::shared_ptr<Gate> hold(const std::string& item_id, const std::string& path);

    // Requests of one item, as "path" or "path cursor" for transaction pages, in arrival order.
    std::vector<std::string> calls(const std::string& item_id);
    // Cursors sent by the item's transaction page requests, in order.
    std::vector<std::string> cursors(const std::string& item_id);

private:
    struct Scripted {
        int status;
        std::string body;
        std::shared_ptr<Gate> gate;
    };
    Reply answer(const RecordedRequest& request);

    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::string>, std::deque<Scripted>> script_;  // guarded by mu_
    std::map<std::pair<std::string, std::string>, std::deque<std::shared_ptr<Gate>>> gates_;  // guarded by mu_
    // Last, so that it is destroyed first: its server stops answering before
    // the script its handler reads goes away.
    FakePlaid fake_;
};

// A case of the core's sync: the store, the scripted Plaid and its client,
// the captured log, and a ticking clock in place of the real one meanwhile.
class SyncCase : public ::testing::Test {
protected:
    SyncCase() : clock_(std::make_shared<TickingClock>(SysTime(std::chrono::hours(24 * 20800)))), pin_(clock_) {}

    std::shared_ptr<TickingClock> clock_;
    ScopedClock pin_;
    SyncStore store_;
    ScriptedPlaid plaid_;
    plaid::PlaidClient client_ = plaid_.client();
    log::Capture logs_;
};

}  // namespace tavolen::testing
