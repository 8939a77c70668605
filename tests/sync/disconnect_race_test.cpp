// A disconnect that lands while a sync of the same institution waits for
// Plaid: whichever sync it races (the balance refresh, a transactions page,
// the recurring fetch, an institution still waiting in sync_all's list, the
// first sync after a link, the sync after a re-authentication), the sync asks
// Plaid nothing more for the institution once the held reply is in, the
// disconnect asks Plaid to remove it once, even when the app is locked while
// it waits, nothing of it is left in the store or counted in a figure, and no
// sync is counted as failed for it. Through the test driver, on a real store
// and keyring, with the stateful fake Plaid holding one reply.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fakes/plaid_holds.hpp"
#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

constexpr const char* kUnlinkWaits = "Disconnect waits for the item's running sync to stop";
constexpr const char* kOneSucceeded = R"({"succeeded":1,"failed":0,"login_required_institutions":[]})";
constexpr const char* kTwoSucceeded = R"({"succeeded":2,"failed":0,"login_required_institutions":[]})";

// What a case holds, what starts the sync that meets the hold, and what the
// sync_all that meets it answers.
struct Race {
    std::string held_path;
    std::string held_item;  // "stay" or "gone"
    int skip = 0;
    enum class Start { SyncAll, Link, Reauth } start = Start::SyncAll;
    // Changes to the fake bank before the sync starts.
    std::function<void(FakePlaidBank&)> change = {};
    bool disconnect = true;
    // lock_app while the disconnect waits for the held sync, unlock_app once
    // both have answered.
    bool lock_while_waiting = false;
    // sync_all's answer (Start::SyncAll only).
    std::string summary = kOneSucceeded;
};

class DisconnectRace : public BankSession {
protected:
    void run(const Race& race);

    // "stay" keeps 100; "gone" has 1,000 and 5,000 and a bill of 15 due on
    // the 25th, and nothing else of it is in the bank's first pages. Both
    // are linked, "stay" first, unless the race is with the link of "gone".
    std::unique_ptr<DriverProcess> start_linked(const Race& race) {
        bank_.add_item(bank_item("stay", 1, 2));
        auto gone = bank_item("gone", 2, 0);
        gone.accounts[0]["balances"]["current"] = 1000;
        gone.accounts[1]["balances"]["current"] = 5000;
        auto bill = FakePlaid::stream("gone-bill", "gone-acc-0", 15);
        bill["predicted_next_date"] = "2026-03-25";
        gone.outflow_streams.push_back(bill);
        bank_.add_item(gone);
        // Wednesday 18 March 2026: the bill falls in the forecast's month.
        auto driver = start({"--clock-start", "2026-03-18T12:00:00Z"});
        link(*driver, "stay");
        if (race.start != Race::Start::Link) link(*driver, "gone");
        wait_idle(*driver);
        return driver;
    }

    static void link(DriverProcess& driver, const std::string& name) {
        auto linked = driver.invoke("exchange_public_token", Json{{"publicToken", "public-" + name},
                                                                  {"institutionId", "ins_" + name},
                                                                  {"institutionName", "Bank " + name}});
        ASSERT_EQ(linked["ok"], true) << linked.dump();
    }

    // Net worth as today's snapshot holds it, and the forecast.
    static void expect_figures(DriverProcess& driver, double net_worth, double after_bills, double upcoming) {
        auto history = driver.invoke("get_networth_history", Json{{"days", 0}});
        ASSERT_EQ(history["ok"], true) << history.dump();
        ASSERT_EQ(history["value"].size(), 1u) << history.dump();
        EXPECT_EQ(history["value"][0]["total_balance"].get<double>(), net_worth);
        auto forecast = driver.invoke("get_forecast");
        ASSERT_EQ(forecast["ok"], true) << forecast.dump();
        EXPECT_EQ(forecast["value"]["available_after_bills"].get<double>(), after_bills) << forecast.dump();
        EXPECT_EQ(forecast["value"]["total_upcoming"].get<double>(), upcoming) << forecast.dump();
    }

    std::int64_t rows_of_gone() {
        return count(
            "SELECT (SELECT count(*) FROM plaid_items WHERE item_id = 'item-gone') + "
            "(SELECT count(*) FROM accounts WHERE plaid_item_id = 'item-gone' OR plaid_account_id LIKE "
            "'gone-%') + (SELECT count(*) FROM transactions WHERE plaid_transaction_id LIKE 'gone-%') + "
            "(SELECT count(*) FROM recurring_transactions WHERE plaid_stream_id LIKE 'gone-%') AS n");
    }

    // Requests that reached the bank with gone's access token, by path.
    std::vector<std::string> asked_for_gone() {
        std::vector<std::string> paths;
        for (const auto& request : bank_.plaid().server().requests())
            if (request.body.find("\"access-gone\"") != std::string::npos) paths.push_back(request.path);
        return paths;
    }

    // Sends the command that starts the sync meeting the hold; answers the id
    // of its reply.
    static Json start_sync(DriverProcess& driver, const Race& race) {
        switch (race.start) {
        case Race::Start::SyncAll: driver.send_line(Json{{"id", "sync"}, {"invoke", "sync_all"}}.dump()); return "sync";
        case Race::Start::Link:
            driver.send_line(Json{
                {"id", "sync"},
                {"invoke", "exchange_public_token"},
                {"args",
                 {{"publicToken", "public-gone"}, {"institutionId", "ins_gone"}, {"institutionName", "Bank gone"}}}}
                                 .dump());
            return "sync";
        case Race::Start::Reauth:
            driver.send_line(
                Json{{"id", "sync"}, {"invoke", "confirm_item_reauth"}, {"args", {{"itemId", "item-gone"}}}}.dump());
            return "sync";
        }
        return nullptr;
    }
};

// Nothing of "gone" remains or counts once both answers are in.
void DisconnectRace::run(const Race& race) {
    auto driver = start_linked(race);
    if (race.start != Race::Start::Link) {
        // Linked, "gone" counts: 100 + 1,000 + 5,000, and its bill of 15.
        ASSERT_EQ(driver->invoke("sync_all")["value"]["failed"], 0);
        expect_figures(*driver, 6100, 6085, 15);
    }
    if (race.change) race.change(bank_);

    PlaidHolds holds(bank_);
    const std::string held_item = "item-" + race.held_item;
    ASSERT_TRUE(holds.arm(held_item, race.held_path, race.skip));
    const Json sync_id = start_sync(*driver, race);
    ASSERT_TRUE(holds.wait_held(held_item, race.held_path)) << driver->stderr_text();
    // Everything asked for "gone" so far, the held request included.
    const auto asked_at_hold = asked_for_gone().size();
    std::optional<Json> unlinked;
    if (race.disconnect) {
        driver->send_line(
            Json{{"id", "unlink"}, {"invoke", "unlink_account"}, {"args", {{"itemId", "item-gone"}}}}.dump());
        if (race.held_item == "gone") {
            // The disconnect waits for the sync that holds the item...
            ASSERT_TRUE(driver->wait_log(kUnlinkWaits)) << driver->stderr_text();
            EXPECT_FALSE(driver->wait_reply("unlink", 0ms));
            if (race.lock_while_waiting) {
                ASSERT_EQ(driver->invoke("lock_app")["ok"], true);
            }
        } else {
            // ...and not for a sync of another institution.
            unlinked = driver->wait_reply("unlink");
        }
    }
    holds.release(held_item, race.held_path);

    auto started = driver->wait_reply(sync_id);
    ASSERT_TRUE(started);
    ASSERT_EQ((*started)["ok"], true) << started->dump();
    if (race.start == Race::Start::SyncAll) {
        EXPECT_EQ((*started)["value"].dump(), race.summary);
    }
    if (race.disconnect) {
        if (!unlinked) unlinked = driver->wait_reply("unlink");
        ASSERT_TRUE(unlinked);
        EXPECT_EQ((*unlinked)["ok"], true) << unlinked->dump();
    }
    wait_idle(*driver);

    if (!race.disconnect) {
        // Nothing raced: the account the bank opened since is stored, with its row.
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE plaid_account_id = 'gone-acc-2'"), 1);
        EXPECT_EQ(count("SELECT count(*) AS n FROM transactions WHERE plaid_transaction_id = 'gone-late'"), 1);
        expect_figures(*driver, 6350, 6335, 15);
        EXPECT_EQ(driver->finish(), 0);
        return;
    }

    // Once the held reply was in, nothing more was asked for "gone" but its
    // removal, with the credentials the disconnect was accepted with.
    const auto asked = asked_for_gone();
    EXPECT_EQ(std::vector(asked.begin() + static_cast<std::ptrdiff_t>(asked_at_hold), asked.end()),
              std::vector<std::string>{"/item/remove"});
    EXPECT_EQ(rows_of_gone(), 0);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 1);
    for (const auto& event : driver->events()) EXPECT_NE(event["event"], "sync-failed") << event.dump();
    const auto log = driver->stderr_text();
    EXPECT_EQ(line_with(log, {"Item sync failed"}), "") << log;
    EXPECT_EQ(line_with(log, {"No Plaid client available"}), "") << log;
    if (race.lock_while_waiting) {
        auto unlocked = driver->invoke("unlock_app", Json::object(), 120s);
        ASSERT_EQ(unlocked["value"], true) << unlocked.dump();
        wait_idle(*driver);
    }

    // A later run asks Plaid nothing for it, and every figure is the one institution left.
    const auto asked_before = asked_for_gone().size();
    EXPECT_EQ(driver->invoke("sync_all")["value"].dump(), kOneSucceeded);
    EXPECT_EQ(asked_for_gone().size(), asked_before);
    auto accounts = driver->invoke("get_accounts");
    ASSERT_EQ(accounts["value"].size(), 1u) << accounts.dump();
    EXPECT_EQ(accounts["value"][0]["plaid_account_id"], "stay-acc-0");
    expect_figures(*driver, 100, 100, 0);
    EXPECT_EQ(driver->finish(), 0);
}

// The bank opens a third account for "gone" (250) with one transaction,
// and makes the further change given.
std::function<void(FakePlaidBank&)> third_account(std::function<void(FakePlaidBank::Item&)> more = {}) {
    return [more = std::move(more)](FakePlaidBank& bank) {
        bank.update_item("item-gone", [&](FakePlaidBank::Item& item) {
            item.accounts.push_back(FakePlaid::account("gone-acc-2", "gone account 2", 250));
            item.transactions.push_back(FakePlaid::transaction("gone-late", "gone-acc-2", 12.5, "2026-03-17", "Late"));
            if (more) more(item);
        });
    };
}

TEST_F(DisconnectRace, DuringTheBalanceRefresh) { run({.held_path = "/accounts/get", .held_item = "gone"}); }

// The held page promises another: a sync that went on would ask for it.
TEST_F(DisconnectRace, DuringAPageThatDescribesANewAccountAndAddsItsRow) {
    run({.held_path = "/transactions/sync",
         .held_item = "gone",
         // Only the pages tell of it.
         .change = third_account([](FakePlaidBank::Item& item) {
             item.accounts_error_code = "INTERNAL_SERVER_ERROR";
             for (auto& entry : FakePlaidBank::transactions("gone-more-", "gone-acc-2", 100))
                 item.transactions.push_back(std::move(entry));
         })});
}

TEST_F(DisconnectRace, DuringTheRecurringFetch) {
    run({.held_path = "/transactions/recurring/get", .held_item = "gone", .summary = kTwoSucceeded});
}

TEST_F(DisconnectRace, WhileItWaitsInSyncAllsList) {
    run({.held_path = "/accounts/get", .held_item = "stay", .change = third_account()});
}

TEST_F(DisconnectRace, WhileItWaitsInSyncAllsListAndPlaidRefusesTheRemoval) {
    run({.held_path = "/accounts/get", .held_item = "stay", .change = third_account([](FakePlaidBank::Item& item) {
                                                                item.remove_error_code = "INTERNAL_SERVER_ERROR";
                                                            })});
}

// The exchange's own /accounts/get comes first.
TEST_F(DisconnectRace, DuringTheFirstSyncAfterTheLink) {
    run({.held_path = "/accounts/get", .held_item = "gone", .skip = 1, .start = Race::Start::Link});
}

// The lock clears the session's Plaid client while the disconnect waits.
TEST_F(DisconnectRace, WhileTheAppIsLockedDuringTheBalanceRefresh) {
    run({.held_path = "/accounts/get", .held_item = "gone", .lock_while_waiting = true});
}

TEST_F(DisconnectRace, DuringTheSyncAfterAReauthentication) {
    run({.held_path = "/accounts/get", .held_item = "gone", .start = Race::Start::Reauth});
}

TEST_F(DisconnectRace, NoneAndTheAccountTheBankOpenedIsStored) {
    run({.held_path = "/accounts/get",
         .held_item = "gone",
         .change = third_account(),
         .disconnect = false,
         .summary = kTwoSucceeded});
}

}  // namespace
}  // namespace tavolen::testing
