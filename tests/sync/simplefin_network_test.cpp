// The bank commands against servers that stall, trickle or answer the
// SimpleFIN claim with something else, through the test driver on a real
// store and keyring: every request ends within the clients' bound, stalled
// syncs leave the other commands answering, and a new SimpleFIN token is
// claimed however it was saved and wins over a claim still running.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "session/keyring_items.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

class BankNetwork : public BankSession {
protected:
    // The next case of a table starts on an empty data directory and keyring.
    void forget_everything() {
        store_.reset();
        tavolen_lib::testing::keyring_clear();
        std::filesystem::remove_all(data_home_);
        std::filesystem::remove_all(config_home_);
    }

    std::unique_ptr<DriverProcess> start_with(const FakeServer& server, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--simplefin-base-url", server.base_url()};
        args.insert(args.end(), more.begin(), more.end());
        return start(args, false);
    }
};

constexpr const char* kAccounts =
    R"({"errors":[],"accounts":[{"org":{"name":"Broker"},"id":"sf-1","name":"Brokerage","currency":"USD","balance":"1500.25"}]})";

TEST_F(BankNetwork, ATricklingReplyEndsAtTheBoundWithTheNetworkError) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"claim", "POST", FakeSimplefin::kClaimPath,
         "SimpleFIN sync failed: Internal error: SimpleFIN claim request failed: request timed out after 1500 ms"},
        {"accounts", "GET", FakeSimplefin::kAccountsPath,
         "SimpleFIN sync failed: Internal error: SimpleFIN accounts request failed: request timed out after 1500 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSimplefin bridge;
        bridge.set_accounts_body(kAccounts);
        bridge.server().enqueue(c.method, c.path, Reply::trickle_body());
        tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
        auto driver = start_with(bridge.server(), {"--request-timeout-ms", "1500"});
        // Without the bound the trickle would outlast the invocation's own time-out.
        auto first = driver->invoke("sync_simplefin", Json::object(), 20s);
        EXPECT_EQ(first["error"], c.error) << first.dump();
        // The next sync goes on where the cut one stopped: a cut claim stored nothing, a cut fetch kept the URL.
        auto second = driver->invoke("sync_simplefin", Json::object(), 20s);
        EXPECT_EQ(second["ok"], true) << second.dump();
        EXPECT_EQ(driver->finish(), 0);
        EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kClaimPath).size(),
                  std::string(c.name) == "claim" ? 2u : 1u);
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE source = 'simplefin'"), 1);
        forget_everything();
    }
}

TEST_F(BankNetwork, StalledSyncsLeaveTheOtherCommandsAnswering) {
    auto bridge = std::make_unique<FakeSimplefin>();
    bridge->set_accounts_body(kAccounts);
    tavolen_lib::testing::keyring_set("simplefin_token", bridge->setup_token());
    auto driver = start_with(bridge->server());
    ASSERT_EQ(driver->invoke("sync_simplefin")["ok"], true);  // the access URL is stored: no claim lock below

    constexpr int kStalled = 16;
    for (int i = 0; i < kStalled; ++i) bridge->server().enqueue("GET", FakeSimplefin::kAccountsPath, Reply::hang());
    std::vector<Json> ids;
    for (int i = 0; i < kStalled; ++i) {
        ids.emplace_back("stalled-" + std::to_string(i));
        driver->send_line(Json{{"id", ids.back()}, {"invoke", "sync_simplefin"}, {"args", Json::object()}}.dump());
    }
    // Every one of them is running on a worker of its own, waiting for the bridge.
    ASSERT_TRUE(driver->wait_log("Fetching SimpleFIN accounts", 1 + kStalled, 60s)) << driver->stderr_text();

    auto accounts = driver->invoke("get_accounts");
    EXPECT_EQ(accounts["ok"], true) << accounts.dump();
    EXPECT_EQ(accounts["value"].size(), 1u);
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], true);
    auto summary = driver->invoke("get_weekly_summary", Json{{"date", "2024-03-13"}});
    EXPECT_EQ(summary["ok"], true) << summary.dump();
    // They answered while every sync was still waiting.
    for (const auto& id : ids) EXPECT_FALSE(driver->wait_reply(id, 0ms)) << id;

    bridge.reset();  // the bridge goes away: the stalled requests fail at once
    for (const auto& id : ids) {
        auto reply = driver->wait_reply(id, 60s);
        ASSERT_TRUE(reply) << id;
        EXPECT_EQ((*reply)["ok"], false) << reply->dump();
    }
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(BankNetwork, PlaidCallsEndAtTheBoundWithTheNetworkError) {
    bank_.add_item(bank_item("slow", 1, 3));
    auto driver = start({"--request-timeout-ms", "1500"});
    const Json link = {{"publicToken", "public-slow"}, {"institutionId", "ins_slow"}, {"institutionName", "Slow Bank"}};
    const std::string timed_out = "Plaid network error: request timed out after 1500 ms";

    bank_.server().enqueue("POST", "/item/public_token/exchange", Reply::trickle_body());
    auto cut = driver->invoke("exchange_public_token", link, 20s);
    ASSERT_TRUE(cut["error"].is_string()) << cut.dump();
    EXPECT_NE(cut["error"].get<std::string>().find(timed_out), std::string::npos) << cut.dump();

    ASSERT_EQ(driver->invoke("exchange_public_token", link)["ok"], true);
    wait_idle(*driver);
    bank_.server().enqueue("POST", "/transactions/sync", Reply::trickle_body());
    auto summary = driver->invoke("sync_all", Json::object(), 20s);
    ASSERT_EQ(summary["ok"], true) << summary.dump();
    EXPECT_EQ(summary["value"]["failed"], 1) << summary.dump();
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_GE(occurrences(driver->stderr_text(), timed_out), 1u) << driver->stderr_text();
}

// A bridge whose claims wait until the test lets them answer; each token
// claims a URL of its own.
class HeldClaims {
public:
    HeldClaims() {
        server_.set_fallback([this](const RecordedRequest& r) {
            for (const char* n : {"1", "2"}) {
                if (r.method == "POST" && r.path == std::string("/claim/tok") + n) return claim(n);
                if (r.method == "GET" && r.path == std::string("/bridge") + n + "/accounts")
                    return Reply::json(200, accounts_of(n));
            }
            return Reply::text(404, "Not Found");
        });
    }
    ~HeldClaims() { release(); }

    // Each bridge's one account, "sf-1" or "sf-2".
    static std::string accounts_of(const char* n) {
        return std::string(R"({"errors":[],"accounts":[{"org":{"name":"Broker"},"id":"sf-)") + n +
               R"(","name":"Brokerage","currency":"USD","balance":"1500.25"}]})";
    }
    std::string token(const char* n) const { return base64_encode(server_.base_url() + "/claim/tok" + n); }
    std::string access_url(const char* n) const {
        return "http://user" + std::string(n) + ":secret@127.0.0.1:" + std::to_string(server_.port()) + "/bridge" + n;
    }
    void hold_first() {
        std::lock_guard lock(mu_);
        holding_ = true;
    }
    bool wait_first_claim() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 60s, [this] { return first_arrived_; });
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            holding_ = false;
        }
        cv_.notify_all();
    }
    FakeServer& server() { return server_; }

private:
    Reply claim(const char* n) {
        std::unique_lock lock(mu_);
        if (std::string(n) == "1") {
            first_arrived_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return !holding_; });
        }
        return Reply::text(200, access_url(n));
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool holding_ = false;        // guarded by mu_
    bool first_arrived_ = false;  // guarded by mu_
    FakeServer server_;           // last: its threads stop before the state above goes
};

TEST_F(BankNetwork, ATokenSavedDuringARunningClaimIsTheOneClaimedNext) {
    HeldClaims bridge;
    bridge.hold_first();
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.token("1"));
    auto driver = start_with(bridge.server());
    driver->send_line(R"({"id":"old","invoke":"sync_simplefin","args":{}})");
    ASSERT_TRUE(bridge.wait_first_claim());
    // A second sync of the old client waits behind the running claim.
    driver->send_line(R"({"id":"old-2","invoke":"sync_simplefin","args":{}})");
    ASSERT_TRUE(driver->wait_log("Starting SimpleFIN sync", 2, 60s));

    auto saved = driver->invoke("set_simplefin_token", Json{{"setupToken", bridge.token("2")}});
    ASSERT_EQ(saved["ok"], true) << saved.dump() << driver->stderr_text();
    bridge.release();
    for (const char* id : {"old", "old-2"}) {
        auto old = driver->wait_reply(Json(id), 60s);
        ASSERT_TRUE(old) << id;
        EXPECT_EQ((*old)["error"], "SimpleFIN sync failed: Internal error: SimpleFIN: the setup token was replaced "
                                   "during the sync; the new token is claimed at the next sync")
            << id;
    }

    for (int i = 0; i < 2; ++i) {
        auto synced = driver->invoke("sync_simplefin");
        EXPECT_EQ(synced["ok"], true) << synced.dump();
    }
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(bridge.server().requests_to("/claim/tok1").size(), 1u);
    EXPECT_EQ(bridge.server().requests_to("/claim/tok2").size(), 1u);
    EXPECT_EQ(bridge.server().requests_to("/bridge1/accounts").size(), 0u);
    EXPECT_EQ(bridge.server().requests_to("/bridge2/accounts").size(), 2u);
    EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url' AND value LIKE "
                    "'%@127.0.0.1:%/bridge2'"),
              1);
}

// A new token is claimed at the next sync however it was saved, and the
// access URL of the earlier one is never used again: saved unlocked or
// locked, with the earlier token claimed or not.
TEST_F(BankNetwork, ANewTokenIsClaimedAtTheNextSyncWhetherSavedUnlockedOrLocked) {
    struct Case {
        bool saved_locked;
        bool earlier_claimed;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        const std::string name = std::string(c.saved_locked ? "saved locked" : "saved unlocked") + ", token 1 " +
                                 (c.earlier_claimed ? "claimed" : "not claimed");
        SCOPED_TRACE(name);
        HeldClaims bridge;
        tavolen_lib::testing::keyring_set("simplefin_token", bridge.token("1"));
        auto driver = start_with(bridge.server());
        ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", bridge.token("1")}})["ok"], true);
        if (c.earlier_claimed) {
            ASSERT_EQ(driver->invoke("sync_simplefin")["ok"], true);
        }
        if (c.saved_locked) {
            ASSERT_EQ(driver->invoke("lock_app")["ok"], true);
        }
        auto saved = driver->invoke("set_simplefin_token", Json{{"setupToken", bridge.token("2")}});
        ASSERT_EQ(saved["ok"], true) << saved.dump();
        if (c.saved_locked) {
            auto unlocked = driver->invoke("unlock_app", Json::object(), 120s);
            ASSERT_EQ(unlocked["ok"], true) << unlocked.dump();
        }
        for (int i = 0; i < 2; ++i) {
            auto synced = driver->invoke("sync_simplefin");
            EXPECT_EQ(synced["ok"], true) << synced.dump();
        }
        EXPECT_EQ(driver->finish(), 0);

        const auto requests = [&](const char* path) { return bridge.server().requests_to(path).size(); };
        std::cout << "[outcome] " << name << ": claim 1 " << requests("/claim/tok1") << ", claim 2 "
                  << requests("/claim/tok2") << ", accounts 1 " << requests("/bridge1/accounts") << ", accounts 2 "
                  << requests("/bridge2/accounts") << "\n";
        const std::size_t earlier = c.earlier_claimed ? 1 : 0;
        EXPECT_EQ(requests("/claim/tok1"), earlier);
        EXPECT_EQ(requests("/claim/tok2"), 1u);
        EXPECT_EQ(requests("/bridge1/accounts"), earlier);
        EXPECT_EQ(requests("/bridge2/accounts"), 2u);
        EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url' AND value LIKE "
                        "'%@127.0.0.1:%/bridge2'"),
                  1);
        forget_everything();
    }
}

// A claim of the earlier token that is still running when the session is
// locked, a new token saved and the session unlocked again stores nothing:
// the new token's access URL, which cannot be claimed twice, stays.
TEST_F(BankNetwork, AClaimRunningAcrossALockLosesToATokenSavedWhileLocked) {
    HeldClaims bridge;
    bridge.hold_first();
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.token("1"));
    auto driver = start_with(bridge.server());
    driver->send_line(R"({"id":"old","invoke":"sync_simplefin","args":{}})");
    ASSERT_TRUE(bridge.wait_first_claim());
    ASSERT_EQ(driver->invoke("lock_app")["ok"], true);
    ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", bridge.token("2")}})["ok"], true);
    auto unlocked = driver->invoke("unlock_app", Json::object(), 120s);
    ASSERT_EQ(unlocked["ok"], true) << unlocked.dump();
    auto synced = driver->invoke("sync_simplefin");
    EXPECT_EQ(synced["ok"], true) << synced.dump();

    bridge.release();
    auto old = driver->wait_reply(Json("old"), 60s);
    ASSERT_TRUE(old);
    EXPECT_EQ((*old)["error"], "SimpleFIN sync failed: Internal error: SimpleFIN: the setup token was replaced "
                               "during the sync; the new token is claimed at the next sync")
        << old->dump();
    synced = driver->invoke("sync_simplefin");
    EXPECT_EQ(synced["ok"], true) << synced.dump();
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(bridge.server().requests_to("/claim/tok2").size(), 1u);
    EXPECT_EQ(bridge.server().requests_to("/bridge1/accounts").size(), 0u);
    EXPECT_EQ(bridge.server().requests_to("/bridge2/accounts").size(), 2u);
    EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url' AND value LIKE "
                    "'%@127.0.0.1:%/bridge2'"),
              1);
}

// A store as a build before access URLs carried their token's digest left
// it: the access URL claimed with token 1 and that build's token record (its
// BLAKE2b digest of token 1), or no record at all from a build older still.
// The first unlock decides once whose URL it is: the record's token's when
// there is a record, else the keyring's token's, as every build took it.
TEST_F(BankNetwork, AnAccessUrlAnEarlierBuildStoredIsDecidedAtTheFirstUnlock) {
    struct Case {
        const char* name;
        bool with_record;
        bool token_2_saved;
        const char* bridge_used;  // the one whose account is stored
        std::size_t claims_of_2;
    };
    const Case cases[] = {
        {"record of token 1, token 2 saved while locked", true, true, "2", 1},
        {"record of token 1, token 1 kept", true, false, "1", 0},
        {"no record, token 2 saved while locked: kept as before", false, true, "1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldClaims bridge;
        tavolen_lib::testing::keyring_set("simplefin_token", bridge.token("1"));
        EXPECT_EQ(start_with(bridge.server())->finish(), 0);  // the store exists
        ASSERT_TRUE(store()->execute("DELETE FROM kv_store WHERE key LIKE 'simplefin%'"));
        std::vector<std::pair<std::string, std::string>> rows = {{"simplefin_access_url", bridge.access_url("1")}};
        if (c.with_record) rows.emplace_back("simplefin_setup_token_digest", blake2b_token_digest(bridge.token("1")));
        for (const auto& [key, value] : rows)
            ASSERT_TRUE(store()->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?)", key, value,
                                         "2026-12-16T12:00:00+00:00"));

        DriverProcess driver(options({"--simplefin-base-url", bridge.server().base_url()}));
        if (c.token_2_saved) {
            auto saved = driver.invoke("set_simplefin_token", Json{{"setupToken", bridge.token("2")}});
            ASSERT_EQ(saved["ok"], true) << saved.dump();
        }
        auto unlocked = driver.invoke("unlock_app", Json::object(), 120s);
        ASSERT_EQ(unlocked["ok"], true) << unlocked.dump();
        for (int i = 0; i < 2; ++i) {
            auto synced = driver.invoke("sync_simplefin");
            EXPECT_EQ(synced["ok"], true) << synced.dump();
        }
        EXPECT_EQ(driver.finish(), 0);

        const auto requests = [&](const char* path) { return bridge.server().requests_to(path).size(); };
        std::cout << "[outcome] " << c.name << ": claim 1 " << requests("/claim/tok1") << ", claim 2 "
                  << requests("/claim/tok2") << ", accounts 1 " << requests("/bridge1/accounts") << ", accounts 2 "
                  << requests("/bridge2/accounts") << "\n";
        const std::string used = c.bridge_used;
        EXPECT_EQ(requests("/claim/tok1"), 0u);
        EXPECT_EQ(requests("/claim/tok2"), c.claims_of_2);
        EXPECT_EQ(requests("/bridge1/accounts"), used == "1" ? 2u : 0u);
        EXPECT_EQ(requests("/bridge2/accounts"), used == "2" ? 2u : 0u);
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE source = 'simplefin' AND plaid_account_id = 'sf-" +
                        used + "'"),
                  1);
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE source = 'simplefin'"), 1);
        EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url' AND value LIKE "
                        "'%@127.0.0.1:%/bridge" +
                        used + "'"),
                  1);
        forget_everything();
    }
}

TEST_F(BankNetwork, AClaimAnsweredWithAnythingButAnAccessUrlStoresNothing) {
    const std::pair<const char*, Reply> replies[] = {
        {"captive portal page", Reply::text(200, "<html><body>Sign in to the hotel network</body></html>", "text/html")},
        {"no credentials", Reply::text(200, "https://bridge.example.org/simplefin")},
        {"plain http to another host", Reply::text(200, "http://user:secret@bridge.example.org/simplefin")},
        {"not a URL", Reply::text(200, "user:secret")},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        FakeSimplefin bridge;
        bridge.set_accounts_body(kAccounts);
        bridge.server().enqueue("POST", FakeSimplefin::kClaimPath, reply);
        tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
        auto driver = start_with(bridge.server());
        auto first = driver->invoke("sync_simplefin");
        EXPECT_EQ(first["error"], "SimpleFIN sync failed: Internal error: SimpleFIN: the claim did not return an "
                                  "access URL")
            << first.dump();
        EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url'"), 0);
        // The token is still unclaimed: the next sync claims it and goes on.
        auto second = driver->invoke("sync_simplefin");
        EXPECT_EQ(second["ok"], true) << second.dump();
        EXPECT_EQ(driver->finish(), 0);
        EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kClaimPath).size(), 2u);
        EXPECT_EQ(bridge.claims(), 1);
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE source = 'simplefin'"), 1);
        forget_everything();
    }
}

}  // namespace
}  // namespace tavolen::testing
