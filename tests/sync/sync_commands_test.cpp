// sync_all, the detached initial and re-authentication syncs with their
// `sync-failed` events, the update flow's return through a plain redirect,
// and sync_simplefin, through the test driver on a real store and keyring.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "session/keyring_items.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

Json exchange_args(const std::string& public_token, std::optional<std::string> institution_id = std::nullopt,
                   std::optional<std::string> institution_name = std::nullopt) {
    Json args = {{"publicToken", public_token}};
    args["institutionId"] = institution_id ? Json(*institution_id) : Json(nullptr);
    args["institutionName"] = institution_name ? Json(*institution_name) : Json(nullptr);
    return args;
}

std::vector<Json> events_named(const DriverProcess& driver, const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : driver.events())
        if (e["event"] == name) out.push_back(e["payload"]);
    return out;
}

Json sync_failed(const std::string& context, const std::string& item_id, const std::string& message) {
    Json payload = Json::object();
    payload["context"] = context;
    payload["item_id"] = item_id;
    payload["message"] = message;
    return payload;
}

class SyncCommands : public BankSession {
protected:
    void link(DriverProcess& driver, const std::string& name, std::optional<std::string> institution_name) {
        auto linked =
            driver.invoke("exchange_public_token", exchange_args("public-" + name, "ins_" + name, institution_name));
        ASSERT_EQ(linked["ok"], true) << linked.dump();
    }
};

TEST_F(SyncCommands, SyncAllCountsEveryItemNamesTheLoginRequiredOnesAndRefreshes) {
    for (const char* name : {"good1", "good2", "login1", "login2", "broken"}) bank_.add_item(bank_item(name, 1, 120));
    auto driver = start();
    link(*driver, "good1", "Good One");
    link(*driver, "good2", "Good Two");
    link(*driver, "login1", "Login Bank");
    link(*driver, "login2", std::nullopt);
    link(*driver, "broken", "Broken Bank");
    wait_idle(*driver);
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions"), 600);

    bank_.set_error("access-login1", "ITEM_LOGIN_REQUIRED");
    bank_.set_error("access-login2", "ITEM_LOGIN_REQUIRED");
    bank_.set_error("access-broken", "item_login_required");  // not the marker: case matters
    auto summary = driver->invoke("sync_all");
    ASSERT_EQ(summary["ok"], true) << summary.dump();
    EXPECT_EQ(summary["value"].dump(), R"({"succeeded":2,"failed":3,"login_required_institutions":["Login Bank"]})");
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE status = 'login_required'"), 2);
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE item_id = 'item-broken' AND status = 'active'"), 1);

    // Marked items are left out of the next run, and still named in it.
    auto again = driver->invoke("sync_all");
    EXPECT_EQ(again["value"].dump(), R"({"succeeded":2,"failed":1,"login_required_institutions":["Login Bank"]})");
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(data_home_ / "com.tavolen.app" / "widget_snapshot.json"));

    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"sync_all_items completed", "items=5", "succeeded=2", "failed=3", "added=0",
                              "modified=0", "login_required=1"}), "") << log;
    EXPECT_EQ(occurrences(log, "Starting sync_all_items"), 2u);
}

std::vector<std::string> sorted_names(const Json& summary) {
    auto names = summary["login_required_institutions"].get<std::vector<std::string>>();
    std::sort(names.begin(), names.end());
    return names;
}

// Every run names each institution whose item needs the user in Link when
// the run ends, those flagged by an earlier run included; those are not
// asked again, so they count neither as succeeded nor as failed. An access
// the account holder revoked is flagged as an expired login is, and the
// re-authentication of Settings mends it.
TEST_F(SyncCommands, SyncAllNamesEveryInstitutionThatNeedsALoginWhenTheRunEnds) {
    for (const char* name : {"good", "login", "revoked", "flaky"}) bank_.add_item(bank_item(name, 1, 2));
    auto driver = start();
    link(*driver, "good", "Good Bank");
    link(*driver, "login", "Login Bank");
    link(*driver, "revoked", "Revoked Bank");
    link(*driver, "flaky", "Flaky Bank");
    wait_idle(*driver);

    struct Run {
        const char* what;
        std::function<void()> before;
        std::uint64_t succeeded, failed;
        std::vector<std::string> names;
        std::vector<std::string> asked;  // the items Plaid hears from
    };
    const std::vector<Run> runs = {
        {"the bank refuses two items, a third fails for another reason",
         [&] {
             bank_.set_error("access-login", "ITEM_LOGIN_REQUIRED");
             bank_.set_error("access-revoked", "USER_PERMISSION_REVOKED");
             bank_.set_error("access-flaky", "INSTITUTION_DOWN");
         },
         1, 3, {"Login Bank", "Revoked Bank"}, {"good", "login", "revoked", "flaky"}},
        {"nothing changed: the flagged items are not asked and still named",
         [] {}, 1, 1, {"Login Bank", "Revoked Bank"}, {"good", "flaky"}},
        {"the other failure mended: nothing fails, the names stay",
         [&] { bank_.set_error("access-flaky", std::nullopt); },
         2, 0, {"Login Bank", "Revoked Bank"}, {"good", "flaky"}},
        {"the revoked access re-authenticated in Settings",
         [&] {
             bank_.set_error("access-revoked", std::nullopt);
             EXPECT_EQ(driver->invoke("confirm_item_reauth", Json{{"itemId", "item-revoked"}})["value"], nullptr);
             wait_idle(*driver);
         },
         3, 0, {"Login Bank"}, {"good", "revoked", "flaky"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        run.before();
        bank_.server().clear_requests();
        auto summary = driver->invoke("sync_all");
        ASSERT_EQ(summary["ok"], true) << summary.dump();
        EXPECT_EQ(summary["value"]["succeeded"], run.succeeded);
        EXPECT_EQ(summary["value"]["failed"], run.failed);
        EXPECT_EQ(sorted_names(summary["value"]), run.names);
        std::vector<std::string> asked;
        for (const char* name : {"good", "login", "revoked", "flaky"}) {
            const std::string token = std::string("access-") + name;
            for (const auto& r : bank_.server().requests_to("/transactions/sync")) {
                if (nlohmann::json::parse(r.body).value("access_token", "") != token) continue;
                asked.emplace_back(name);
                break;
            }
        }
        EXPECT_EQ(asked, run.asked);
    }
    auto items = driver->invoke("get_plaid_items")["value"];
    for (const auto& item : items)
        EXPECT_EQ(item["status"], item["item_id"] == "item-login" ? "login_required" : "active") << item.dump();
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(SyncCommands, SyncAllGuardAndAStoreWithoutItems) {
    {
        DriverProcess locked(options());
        EXPECT_EQ(locked.invoke("sync_all")["error"], "not authenticated");
        EXPECT_EQ(locked.finish(), 0);
    }
    {
        auto driver = start({}, /*with_credentials=*/false);
        EXPECT_EQ(driver->invoke("sync_all")["error"], "Plaid not configured");
        EXPECT_EQ(driver->finish(), 0);
    }
    auto driver = start();
    std::filesystem::remove(data_home_ / "com.tavolen.app" / "widget_snapshot.json");
    auto summary = driver->invoke("sync_all");
    EXPECT_EQ(summary["value"].dump(), R"({"succeeded":0,"failed":0,"login_required_institutions":[]})");
    // The answer comes after the refresh: its file is already there.
    EXPECT_TRUE(std::filesystem::exists(data_home_ / "com.tavolen.app" / "widget_snapshot.json"));
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_NE(line_with(driver->stderr_text(), {"sync_all_items completed", "items=0", "login_required=0"}), "");
}

TEST_F(SyncCommands, LoginRequiredNamesOfMoreItemsThanOneStatementBinds) {
    // 600 items that Plaid refuses: the names come back whole, over two statements.
    auto driver = start();
    auto pool = store();
    ASSERT_TRUE(pool);
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        FakePlaidBank::Item item;
        item.public_token = "public-many" + n;
        item.access_token = "access-many" + n;
        item.item_id = "item-many" + n;
        item.error_code = "ITEM_LOGIN_REQUIRED";
        bank_.add_item(item);
        ASSERT_TRUE(pool->execute("INSERT INTO plaid_items (id, item_id, access_token, institution_name, status, "
                                  "created_at, updated_at) VALUES (?, ?, ?, ?, 'active', '2026-01-01T00:00:00+00:00', "
                                  "'2026-01-01T00:00:00+00:00')",
                                  "row-" + n, "item-many" + n, "access-many" + n, "Bank " + n));
    }
    auto summary = driver->invoke("sync_all", Json::object(), 300s);
    ASSERT_EQ(summary["ok"], true) << summary.dump().substr(0, 300);
    EXPECT_EQ(summary["value"]["failed"], 600);
    EXPECT_EQ(summary["value"]["login_required_institutions"].size(), 600u);
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(SyncCommands, InitialSyncSendsNoEventOnSuccessAndOneSyncFailedPerFailingStep) {
    bank_.add_item(bank_item("fine", 1, 250));
    bank_.add_item(bank_item("refused", 1, 10));
    bank_.add_item(bank_item("gone", 1, 10));
    bank_.add_item(bank_item("unreadable", 1, 10));
    auto driver = start();

    link(*driver, "fine", "Fine Bank");
    wait_idle(*driver);
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions"), 250);
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE item_id = 'item-fine' AND cursor = 'page-3'"), 1);

    // The bank refuses the new item's first page only; its accounts came through.
    bank_.plaid().reply_error("/transactions/sync", 400, "ITEM_LOGIN_REQUIRED", "the login expired");
    link(*driver, "refused", "Refused Bank");
    wait_idle(*driver);

    // Planted: the new row is no longer active when the sync reads it, or cannot be read at all.
    auto pool = store();
    ASSERT_TRUE(pool->execute("CREATE TRIGGER planted_gone AFTER INSERT ON plaid_items WHEN NEW.item_id = 'item-gone' "
                              "BEGIN UPDATE plaid_items SET status = 'login_required' WHERE id = NEW.id; END"));
    ASSERT_TRUE(pool->execute("CREATE TRIGGER planted_blob AFTER INSERT ON plaid_items WHEN NEW.item_id = "
                              "'item-unreadable' BEGIN UPDATE plaid_items SET consent_expiration = X'00' WHERE id = "
                              "NEW.id; END"));
    link(*driver, "gone", "Gone Bank");
    wait_idle(*driver);
    link(*driver, "unreadable", "Unreadable Bank");
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);

    EXPECT_EQ(
        events_named(*driver, "sync-failed"),
        (std::vector<Json>{
            sync_failed("initial_sync", "item-refused", "Transactions couldn't sync — check Settings and try again"),
            sync_failed("initial_sync", "item-gone", "Initial sync couldn't start — try syncing again"),
            sync_failed("initial_sync", "item-unreadable", "Initial sync couldn't start — try syncing again")}));
    // A refused initial sync does not mark the item: only sync_all does.
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE item_id = 'item-refused' AND status = 'active'"), 1);
    EXPECT_TRUE(bank_.server().requests_to("/transactions/sync").size() >= 4u);

    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"Initial transaction sync completed", "item_id=item-fine", "added=250", "modified=0",
                              "removed=0"}), "") << log;
    EXPECT_NE(line_with(log, {"Initial recurring sync completed", "item_id=item-fine", "inflow=0", "outflow=0"}), "");
    EXPECT_NE(
        line_with(log, {" ERROR ", "Initial transaction sync failed", "item_id=item-refused", "ITEM_LOGIN_REQUIRED"}),
        "");
    EXPECT_NE(line_with(log, {" ERROR ", "Failed to fetch PlaidItem for initial sync — item not found in DB",
                              "item_id=item-gone"}), "");
    EXPECT_NE(
        line_with(log, {" ERROR ", "Failed to fetch PlaidItem for initial sync — DB error", "item_id=item-unreadable"}),
        "");
}

TEST_F(SyncCommands, SyncAllWhileTheSameItemsInitialSyncRunsStoresEachTransactionOnce) {
    bank_.add_item(bank_item("overlap", 2, 1500));
    auto driver = start();
    link(*driver, "overlap", "Overlap Bank");
    auto summary = driver->invoke("sync_all", Json::object(), 120s);
    ASSERT_EQ(summary["ok"], true) << summary.dump();
    EXPECT_EQ(summary["value"]["succeeded"], 1);
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions"), 1500);
    EXPECT_EQ(count("SELECT count(DISTINCT plaid_transaction_id) AS n FROM transactions"), 1500);
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE cursor = 'page-15'"), 1);
}

TEST_F(SyncCommands, ConfirmItemReauthActivatesTheItemAndReportsItsBackgroundSync) {
    bank_.add_item(bank_item("renewed", 1, 40));
    bank_.add_item(bank_item("still", 1, 5));
    auto driver = start();
    link(*driver, "renewed", "Renewed Bank");
    link(*driver, "still", "Still Bank");
    wait_idle(*driver);
    bank_.set_error("access-renewed", "ITEM_LOGIN_REQUIRED");
    bank_.set_error("access-still", "ITEM_LOGIN_REQUIRED");
    ASSERT_EQ(driver->invoke("sync_all")["value"]["failed"], 2);

    {
        // A second driver on the same store whose keyring holds no Plaid credentials.
        const auto client_id = tavolen_lib::testing::keyring_get("plaid_client_id");
        tavolen_lib::testing::keyring_set("plaid_client_id", "");
        auto no_credentials = start({}, false);
        EXPECT_EQ(no_credentials->invoke("confirm_item_reauth", Json{{"itemId", "item-renewed"}})["error"],
                  "Plaid not configured");
        EXPECT_EQ(no_credentials->finish(), 0);
        tavolen_lib::testing::keyring_set("plaid_client_id", client_id.value_or(""));
    }
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE status = 'login_required'"), 2);

    bank_.set_error("access-renewed", std::nullopt);
    bank_.plaid().reply_sync_page(
        nlohmann::json::array({FakePlaid::transaction("fresh-1", "renewed-acc-0", 9.5, "2026-12-01", "New")}),
        nlohmann::json::array(), {}, false, "page-after-reauth");
    EXPECT_EQ(driver->invoke("confirm_item_reauth", Json{{"itemId", "item-renewed"}})["value"], nullptr);
    wait_idle(*driver);
    EXPECT_EQ(driver->invoke("confirm_item_reauth", Json{{"itemId", "item-still"}})["value"], nullptr);
    wait_idle(*driver);
    EXPECT_EQ(driver->invoke("confirm_item_reauth", Json{{"itemId", "item-unknown"}})["value"], nullptr);
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);

    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE status = 'active'"), 2);
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions WHERE plaid_transaction_id = 'fresh-1'"), 1);
    EXPECT_EQ(events_named(*driver, "sync-failed"),
              (std::vector<Json>{
                  sync_failed("reauth_sync", "item-still", "Re-auth sync failed — check Settings and try again"),
                  sync_failed("reauth_sync", "item-unknown", "Re-auth sync couldn't start — try syncing again")}));
    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"tavolen_lib::commands::settings", "Item status reset to active after re-auth",
                              "item_id=item-renewed"}), "") << log;
    EXPECT_NE(line_with(log, {"confirm_item_reauth: background sync completed", "item_id=item-renewed", "added=1",
                              "modified=0", "removed=0"}), "") << log;
    EXPECT_NE(line_with(log, {" ERROR ", "confirm_item_reauth: background sync failed", "item_id=item-still"}), "");
    EXPECT_NE(line_with(log, {" ERROR ", "confirm_item_reauth: item not found for background sync",
                              "item_id=item-unknown"}), "");
}

TEST_F(SyncCommands, APlainRedirectFinishesAPendingUpdateFlowAndOtherwiseStaysANewLink) {
    bank_.add_item(bank_item("update", 1, 0));
    auto driver = start();
    link(*driver, "update", "Update Bank");
    wait_idle(*driver);

    // Before any flow, and after a new link's token: the deep link is a new link.
    driver->request(Json{{"open_urls", {"tavolen://link-complete?public_token=public-a"}}});
    ASSERT_EQ(driver->invoke("create_plaid_link_token")["ok"], true);
    driver->request(Json{{"open_urls", {"tavolen://link-complete?public_token=public-b&institution_id=ins_b"}}});
    // The update flow returns through the same plain redirect.
    ASSERT_EQ(driver->invoke("create_plaid_update_link_token", Json{{"itemId", "item-update"}})["ok"], true);
    driver->request(Json{{"open_urls", {"tavolen://link-complete?public_token=public-from-update"}}});
    // The record is used once.
    driver->request(Json{{"open_urls", {"tavolen://link-complete?public_token=public-c"}}});
    // A failed update token records nothing.
    bank_.plaid().reply_error("/link/token/create", 400, "INVALID_ACCESS_TOKEN", "bad");
    EXPECT_EQ(driver->invoke("create_plaid_update_link_token", Json{{"itemId", "item-update"}})["ok"], false);
    driver->request(Json{{"open_urls", {"tavolen://link-complete?public_token=public-d"}}});
    EXPECT_EQ(driver->finish(), 0);

    std::vector<std::string> seen;
    for (const auto& e : driver->events()) {
        if (e["event"] == "plaid-link-complete")
            seen.push_back("link:" + e["payload"]["public_token"].get<std::string>());
        if (e["event"] == "plaid-update-complete") seen.push_back("update:" + e["payload"].dump());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"link:public-a", "link:public-b", R"(update:{"item_id":"item-update"})",
                                              "link:public-c", "link:public-d"}));
    EXPECT_EQ(bank_.server().requests_to("/item/public_token/exchange").size(), 1u);  // only the first link's
}

TEST_F(SyncCommands, SimplefinClaimsOnceThenReusesTheStoredAccessUrl) {
    FakeSimplefin bridge;
    bridge.set_accounts_body(R"({"errors":["bank A is slow"],"accounts":[
        {"org":{"name":"Broker"},"id":"sf-1","name":"Brokerage","currency":"USD","balance":"1500.25"},
        {"org":{"domain":"example.org"},"id":"sf-2","name":"IRA","currency":"USD","balance":"20","available-balance":"19.5"}]})");
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
    auto driver = start({"--simplefin-base-url", bridge.server().base_url()}, false);
    for (int i = 0; i < 2; ++i) {
        auto synced = driver->invoke("sync_simplefin");
        EXPECT_EQ(synced["ok"], true) << synced.dump();
        EXPECT_EQ(synced["value"].dump(), R"({"messages":["bank A is slow"],"messages_not_shown":0})");
    }
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(bridge.claims(), 1);
    EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kAccountsPath).size(), 2u);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE source = 'simplefin'"), 2);
    EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url'"), 1);
    // sf-1 omits its available balance, which the protocol then defines as the balance.
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE (plaid_account_id = 'sf-1' AND available_balance = "
                    "1500.25) OR (plaid_account_id = 'sf-2' AND available_balance = 19.5)"),
              2);
    const auto log = driver->stderr_text();
    EXPECT_EQ(occurrences(log, "Starting SimpleFIN sync"), 2u);
    EXPECT_EQ(occurrences(log, "SimpleFIN sync completed accounts_synced=2"), 2u) << log;
    EXPECT_EQ(log.find("sf-password"), std::string::npos);
}

// What sync_simplefin answers of the bridge's messages, a reply's accounts
// stored all the same: each message once, on one line, as the bridge wrote
// it (markup included: the page shows it as text), at most ten of them and
// each cut at 300 characters, with the number of those not shown.
TEST_F(SyncCommands, SimplefinAnswersTheBridgesMessagesBounded) {
    const std::string account =
        R"({"org":{"name":"Lakeside CU"},"id":"sf-1","name":"Share","currency":"USD","balance":"812.40"})";
    std::string many;
    for (int i = 0; i < 25; ++i) many += (i ? "," : "") + Json("Connection " + std::to_string(i) + " failed").dump();
    const std::string long_message = std::string(2 << 20, 'x');
    struct Case {
        const char* what;
        std::string body;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"version 1", R"({"errors":["You must reauthenticate."],"accounts":[)" + account + "]}",
         R"({"messages":["You must reauthenticate."],"messages_not_shown":0})"},
        {"version 2, a connection's message and the old list repeating it",
         R"({"errlist":[{"code":"con.auth","msg":"Authentication failed for <b>My Bank</b> & Co","conn_id":"C1"}],)"
         R"("errors":["Authentication failed for <b>My Bank</b> & Co"],)"
         R"("connections":[{"conn_id":"C1","name":"My Bank","org_id":"O1","sfin_url":"https://sfin.example"}],)"
         R"("accounts":[)" + account + "]}",
         R"({"messages":["Authentication failed for <b>My Bank</b> & Co"],"messages_not_shown":0})"},
        {"no messages", R"({"errors":[],"accounts":[)" + account + "]}", R"({"messages":[],"messages_not_shown":0})"},
        {"a flood", R"({"errors":[)" + many + R"(],"accounts":[)" + account + "]}",
         [] {
             Json answer = {{"messages", Json::array()}, {"messages_not_shown", 15}};
             for (int i = 0; i < 10; ++i) answer["messages"].push_back("Connection " + std::to_string(i) + " failed");
             return answer.dump();
         }()},
        {"one of megabytes, over lines", R"({"errors":["line one\nline two",")" + long_message +
                                             R"("],"accounts":[)" + account + "]}",
         Json{{"messages", Json::array({"line one line two", std::string(299, 'x') + "\u2026"})},
              {"messages_not_shown", 0}}
             .dump()},
    };
    FakeSimplefin bridge;
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
    auto driver = start({"--simplefin-base-url", bridge.server().base_url()}, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.set_accounts_body(c.body);
        auto synced = driver->invoke("sync_simplefin");
        ASSERT_EQ(synced["ok"], true) << synced.dump().substr(0, 300);
        EXPECT_EQ(synced["value"].dump(), c.answer);
        EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE plaid_account_id = 'sf-1' AND current_balance = 812.4"),
                  1);
    }
    EXPECT_EQ(driver->finish(), 0);
    const auto log = driver->stderr_text();
    EXPECT_EQ(occurrences(log, "SimpleFIN server reported an error"), 1u + 1u + 25u + 2u) << log.substr(0, 2000);
}

TEST_F(SyncCommands, SimplefinFailuresKeepTheirPrefixesAndAClaimedUrlSurvivesAFailedFetch) {
    FakeSimplefin bridge;
    struct Case {
        const char* what;
        std::string token;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"not base64", "not*base64", "SimpleFIN sync failed: Internal error: SimpleFIN: invalid setup token: "},
        {"a file URL", base64_encode("file:///etc/passwd"),
         "SimpleFIN sync failed: Internal error: SimpleFIN claim request failed: "},
        {"plain http to another host", base64_encode("http://example.com/claim/x"),
         "SimpleFIN sync failed: Internal error: SimpleFIN claim request failed: plain http is only allowed to a "
         "loopback host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tavolen_lib::testing::keyring_set("simplefin_token", c.token);
        auto driver = start({"--simplefin-base-url", bridge.server().base_url()}, false);
        auto error = driver->invoke("sync_simplefin")["error"].get<std::string>();
        EXPECT_TRUE(error.starts_with(c.expected_start)) << error;
        EXPECT_EQ(driver->finish(), 0);
    }
    {
        DriverProcess locked(options());
        EXPECT_EQ(locked.invoke("sync_simplefin")["error"], "not authenticated");
        EXPECT_EQ(locked.finish(), 0);
    }
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
    auto driver = start({"--simplefin-base-url", bridge.server().base_url()}, false);
    bridge.set_accounts_body("not json");
    auto error = driver->invoke("sync_simplefin")["error"].get<std::string>();
    EXPECT_TRUE(
        error.starts_with("SimpleFIN sync failed: Internal error: SimpleFIN: failed to parse accounts response: "))
        << error;
    bridge.set_accounts_body(R"({"errors":[],"accounts":[]})");
    EXPECT_EQ(driver->invoke("sync_simplefin")["ok"], true);
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(bridge.claims(), 1);
    EXPECT_NE(line_with(driver->stderr_text(), {"SimpleFIN sync completed", "accounts_synced=0"}), "");
}

// The bridge refuses a claim only of a token claimed before: unless the user
// did that, someone else holds the access URL, and the answer says so.
TEST_F(SyncCommands, ARefusedSimplefinClaimWarnsThatTheTokenMayBeCompromised) {
    FakeSimplefin bridge;
    auto stolen = bridge.http().post_empty(bridge.claim_url());
    ASSERT_TRUE(stolen && stolen->status == 200);  // someone else claimed it
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
    auto driver = start({"--simplefin-base-url", bridge.server().base_url()}, false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(driver->invoke("sync_simplefin")["error"],
                  "SimpleFIN sync failed: Internal error: SimpleFIN: setup token rejected (403). The token may have "
                  "already been claimed or expired. If you did not claim it yourself, the token may have been "
                  "compromised: disable it at your SimpleFIN bridge before you generate a new one. Generate a new "
                  "token at https://bridge.simplefin.org/simplefin/create");
    }
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kClaimPath).size(), 3u);
    EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kAccountsPath).size(), 0u);
    EXPECT_EQ(count("SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url'"), 0);
}

TEST_F(SyncCommands, WithoutASetupTokenSimplefinIsNotConfigured) {
    auto driver = start({}, false);
    EXPECT_EQ(driver->invoke("sync_simplefin")["error"], "SimpleFIN not configured");
    EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
