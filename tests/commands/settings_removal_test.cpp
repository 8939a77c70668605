// The linked institutions, unlinking and the full wipe through the test
// driver: a real encrypted store in a fresh data directory per case, the real
// Secret Service of the private bus (its items also checked with secret-tool),
// the fake Plaid server recording /item/remove, and the user manager stand-in
// for the weekly timer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "dbus_mock.hpp"
#include "keyring_items.hpp"
#include "models/local_user.hpp"
#include "support/driver_session_fixture.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "support/test_store.hpp"

namespace tavolen::testing {
namespace {

// A setup token of the valid form (https://bridge.example/claim/one).
constexpr const char* kSetupToken = "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9vbmU=";

using tavolen_lib::testing::keyring_clear;
using tavolen_lib::testing::keyring_get;
using tavolen_lib::testing::keyring_set;
using tavolen_lib::testing::run_command;

// These are the five keyring accounts the app writes. A full wipe must remove each one, and the
// tests look every one of them up through secret-tool.
constexpr const char* kCredentialAccounts[] = {"db_key", "plaid_client_id", "plaid_secret", "plaid_env",
                                               "simplefin_token"};

std::vector<std::string> settings_warnings(const std::string& log) {
    // Keeps only the WARN lines of the settings commands from the driver's stderr. An empty result
    // is how the tests show that nothing went wrong.
    return lines_with(log, " WARN tavolen_lib::commands::settings");
}

// What another Secret Service client sees: secret-tool's lookup.
std::optional<std::string> secret_tool_lookup(const std::string& account) {
    bool ok = false;
    // Any failure of secret-tool, a missing item included, comes back as nullopt, so "absent" and
    // "lookup failed" look the same to callers.
    auto out = run_command({"secret-tool", "lookup", "service", "Tavolen", "account", account}, &ok);
    if (!ok) return std::nullopt;
    return out;
}

// The seeded rows: per institution its accounts, transactions, streams and
// alerts; ids end in the item's letter, so each item's rows can be counted.
struct Institution {
    // Used both as the Plaid item id and as the suffix of every seeded row id, which is what
    // rows_of matches on.
    std::string item_id;
    // nullopt is stored as SQL NULL and is listed back as a JSON null.
    std::optional<std::string> name;
    std::string status;
    // Each account brings one transaction, one recurring stream and one alert. A count of 0 gives
    // an item that has no rows of its own.
    int accounts;
};

class SettingsRemoval : public DriverSessionFixture {
protected:
    void SetUp() override {
        DriverSessionFixture::SetUp();
        // Every case gets the defaults file, but only with_plaid points the driver at it. That is
        // what decides whether the session has a Plaid client.
        write_installation_defaults();
    }

    // Plaid credentials from the installation defaults, the client at `plaid_url`.
    DriverProcess::Options with_plaid(const std::string& plaid_url) const {
        // Adds the defaults and the Plaid base URL to the fixture's common driver options.
        return options({"--installation-defaults", defaults_.string(), "--plaid-base-url", plaid_url});
    }
    // No Plaid credentials anywhere: the session has no Plaid client.
    DriverProcess::Options without_plaid() const { return options({"--plaid-base-url", plaid_.server().base_url()}); }

    // This is the user unit directory under the test's config home, where the weekly timer and
    // service files live.
    std::filesystem::path unit_dir() const { return config_home_ / "systemd" / "user"; }

    // Creates the store and its key with one unlock, then writes the rows of
    // `institutions`, a SimpleFIN account with a transaction and a stream,
    // two earlier days of net worth and an earlier week's summary.
    void seed(const std::vector<Institution>& institutions) {
        {
            // A real unlock through the driver creates the store and puts its key in the keyring.
            // The driver is finished before the test opens the same store directly.
            DriverProcess first(without_plaid());
            EXPECT_EQ(first.invoke("unlock_app")["value"], true) << first.stderr_text();
            EXPECT_EQ(first.finish(), 0);
        }
        // The store key is read back from the keyring, so the test writes through the same
        // encryption the driver uses.
        auto key = keyring_get("db_key");
        ASSERT_TRUE(key);
        TestStore store(store_path(), *key, 0);
        for (const auto& inst : institutions) {
            const std::string& item = inst.item_id;
            // The row id is "row-" plus the item id, so plaid_items rows are matched by item_id
            // and not by the LIKE pattern.
            db::Params item_row{std::string("row-") + item, item, "access-" + item,
                                inst.name ? db::Param(*inst.name) : db::Param(db::null), inst.status};
            store.exec("INSERT INTO plaid_items (id, item_id, access_token, institution_name, status, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, '2026-12-01T00:00:00+00:00', '2026-12-01T00:00:00+00:00')",
                       item_row);
            // Account suffixes look like "item-a-1", so every row id contains "-item-a-" and
            // rows_of can count one item's rows apart from the others.
            for (int n = 1; n <= inst.accounts; ++n) add_account_rows(store, item + "-" + std::to_string(n), item);
        }
        // The SimpleFIN rows get the suffix "simplefin" and no item. No rows_of pattern matches
        // them, and an unlink must leave them alone.
        add_account_rows(store, "simplefin", std::nullopt);
        // Two earlier days of net worth. The unlock in each test adds today's snapshot, which
        // gives the 3 that later checks expect.
        store.exec("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES "
                   "('snap-1', ?, 100.0, '2026-12-01T00:00:00Z'), ('snap-2', ?, 200.0, '2026-12-02T00:00:00Z')",
                   {std::string(LOCAL_USER_ID), std::string(LOCAL_USER_ID)});
        // One earlier week's summary. The unlock adds the current week's, which gives the 2
        // checked after an unlink.
        store.exec("INSERT INTO weekly_summaries (id, user_id, period_start, period_end, net_cash_flow, total_inflow, "
                   "total_outflow, status, top_categories, notification_text, generated_at) VALUES ('week-1', ?, "
                   "'2026-11-02', '2026-11-08', 1.0, 2.0, 1.0, 'fine', '[]', 'text', '2026-11-09T00:00:00+00:00')",
                   {std::string(LOCAL_USER_ID)});
    }

    // An account `acc-{suffix}` with a transaction, a recurring stream and an alert.
    static void add_account_rows(TestStore& store, const std::string& suffix, std::optional<std::string> item) {
        const std::string account = "acc-" + suffix;
        // The account's source follows from whether it belongs to a Plaid item.
        const std::string source = item ? "plaid" : "simplefin";
        const std::string now = "2026-12-01T00:00:00+00:00";
        // The alert points at the transaction, and the stream and transaction point at the
        // account, so the cascade has one row in each table to remove.
        std::vector<std::pair<std::string, db::Params>> rows{
            {"INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, type, available_balance, source, "
             "created_at, updated_at) VALUES (?, ?, ?, 'Checking', 'depository', 50.0, ?, ?, ?)",
             {account, "pa-" + suffix, item ? db::Param(*item) : db::Param(db::null), source, now, now}},
            {"INSERT INTO transactions (id, plaid_transaction_id, account_id, amount, date, name, created_at, "
             "updated_at) VALUES (?, ?, ?, 12.5, '2026-12-01', 'Coffee', ?, ?)",
             {"tx-" + suffix, "ptx-" + suffix, account, now, now}},
            {"INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, amount, created_at, updated_at) "
             "VALUES (?, ?, ?, 9.99, datetime('now'), datetime('now'))",
             {"st-" + suffix, "pst-" + suffix, account}},
            {"INSERT INTO alert_log (id, user_id, alert_type, transaction_id, fired_at) "
             "VALUES (?, ?, 'large_charge', ?, '2026-12-01T00:00:00Z')",
             {"al-" + suffix, std::string(LOCAL_USER_ID), "tx-" + suffix}},
        };
        for (const auto& [sql, params] : rows) store.exec(sql, params);
    }

    // Opened afresh for each count, so that the driver's own writes show.
    std::int64_t count(const std::string& sql) {
        // Opens a fresh pool with the key now in the keyring, so the count sees the driver's
        // writes. Returns -1 when no store can be opened, which makes any expected count fail.
        auto pool = open_with_keyring_key();
        if (!pool) return -1;
        const auto n = count_of(*pool, sql);
        pool->close();
        return n;
    }

    // Rows of one seeded item (by its id's suffix) in the five tables the cascade touches.
    std::vector<std::int64_t> rows_of(const std::string& item) {
        // For "item-a" this gives '%-item-a-%', which matches acc-item-a-1 and tx-item-a-2 but no
        // row of item-b or of the SimpleFIN account. The result is ordered as plaid_items,
        // accounts, transactions, streams, alerts.
        const std::string like = "'%-" + item + "-%'";
        return {count("SELECT count(*) AS n FROM plaid_items WHERE item_id = '" + item + "'"),
                count("SELECT count(*) AS n FROM accounts WHERE id LIKE " + like),
                count("SELECT count(*) AS n FROM transactions WHERE id LIKE " + like),
                count("SELECT count(*) AS n FROM recurring_transactions WHERE id LIKE " + like),
                count("SELECT count(*) AS n FROM alert_log WHERE id LIKE " + like)};
    }
    std::vector<std::int64_t> simplefin_rows() {
        // These counts must stay at 1 after any unlink, because SimpleFIN rows belong to no Plaid
        // item.
        return {count("SELECT count(*) AS n FROM accounts WHERE id = 'acc-simplefin'"),
                count("SELECT count(*) AS n FROM transactions WHERE id = 'tx-simplefin'"),
                count("SELECT count(*) AS n FROM recurring_transactions WHERE id = 'st-simplefin'"),
                count("SELECT count(*) AS n FROM alert_log WHERE id = 'al-simplefin'")};
    }

    // The access tokens of the /item/remove requests the fake received, in order.
    std::vector<std::string> removals_seen() const {
        // Seeded access tokens are "access-" plus the item id, so the result names the removed
        // items in the order Plaid was asked.
        std::vector<std::string> tokens;
        for (const auto& body : plaid_.bodies_to("/item/remove")) tokens.push_back(body.value("access_token", ""));
        return tokens;
    }

    // Declared mutable because const helpers such as removals_seen and without_plaid reach into
    // the fake server.
    mutable FakePlaid plaid_;
};


// ---- linked institutions ---------------------------------------------------

TEST_F(SettingsRemoval, InstitutionsAreListedWithTheirAccountCounts) {
    {
        // A new store with nothing seeded lists an empty array, not null or an error.
        auto empty = unlocked(without_plaid());
        auto answer = empty->invoke("get_plaid_items");
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"], Json::array());
        EXPECT_EQ(empty->finish(), 0);
    }
    seed({{"item-a", "First Bank", "active", 2}, {"item-b", std::nullopt, "login_required", 1},
          {"item-c", "Empty Credit Union", "active", 0}});
    auto driver = unlocked(without_plaid());
    auto answer = driver->invoke("get_plaid_items");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    std::vector<std::string> rows;
    for (const auto& row : answer["value"]) rows.push_back(row.dump());
    // The rows are sorted here because the order in which the command lists items is not part of
    // the check.
    std::sort(rows.begin(), rows.end());
    // The SimpleFIN account counts for no institution.
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            R"({"item_id":"item-a","institution_name":"First Bank","account_count":2,"status":"active"})",
            R"({"item_id":"item-b","institution_name":null,"account_count":1,"status":"login_required"})",
            R"({"item_id":"item-c","institution_name":"Empty Credit Union","account_count":0,"status":"active"})"}));
    EXPECT_EQ(driver->finish(), 0);
}

// The driver is started directly and never unlocked, so every settings command meets a locked
// session.
TEST_F(SettingsRemoval, LockedSessionAnswersNotAuthenticatedAndTouchesNothing) {
    seed({{"item-a", "First Bank", "active", 1}});
    DriverProcess driver(with_plaid(plaid_.server().base_url()));
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"get_plaid_items", Json::object()}, {"unlink_account", Json{{"itemId", "item-a"}}},
             {"wipe_all_data", Json::object()}}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(driver.invoke(command, args)["error"], "not authenticated");
    }
    // Decoding comes before the guard.
    auto missing = driver.invoke("unlink_account");
    EXPECT_EQ(missing["error"], "invalid args `itemId` for command `unlink_account`: command unlink_account missing "
                                "required key itemId");
    EXPECT_EQ(driver.invoke("unlink_account", Json{{"itemId", 7}})["error"],
              "invalid args `itemId` for command `unlink_account`: invalid type: integer `7`, expected a string");
    EXPECT_EQ(driver.finish(), 0);
    // Nothing left the process or the disk: no Plaid call, and the store, key and all five row
    // counts are unchanged.
    EXPECT_TRUE(plaid_.bodies_to("/item/remove").empty());
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    EXPECT_TRUE(keyring_get("db_key"));
    EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
}

// ---- unlinking -------------------------------------------------------------

TEST_F(SettingsRemoval, UnlinkRemovesExactlyOneInstitutionAndTheNetWorthHistory) {
    seed({{"item-a", "First Bank", "active", 2}, {"item-b", "Second Bank", "login_required", 1}});
    // One queued success for each later unlink, item-a first and then item-b.
    plaid_.reply_removed();
    plaid_.reply_removed();
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    ASSERT_EQ(count("SELECT count(*) AS n FROM balance_snapshots"), 3);  // two seeded days and today's

    // Unknown items, quoting included, change nothing and reach no one.
    for (const std::string unknown : {"item-z", "item-a' OR '1'='1", ""}) {
        auto answer = driver->invoke("unlink_account", Json{{"itemId", unknown}});
        EXPECT_EQ(answer["error"], "plaid_item not found: " + unknown) << answer.dump();
    }
    EXPECT_TRUE(removals_seen().empty());
    EXPECT_EQ(count("SELECT count(*) AS n FROM balance_snapshots"), 3);

    auto answer = driver->invoke("unlink_account", Json{{"itemId", "item-a"}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"], nullptr);
    EXPECT_EQ(removals_seen(), (std::vector<std::string>{"access-item-a"}));
    const auto body = plaid_.bodies_to("/item/remove").front();
    // The /item/remove body carries the credentials from the installation defaults.
    EXPECT_EQ(body["client_id"], kDefaultId);
    EXPECT_EQ(body["secret"], kDefaultSecret);

    // Every row of item-a is gone, while item-b and the SimpleFIN account keep theirs.
    EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(rows_of("item-b"), (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(simplefin_rows(), (std::vector<std::int64_t>{1, 1, 1, 1}));
    // All three snapshots go, the seeded days included, so the whole net worth history is dropped.
    // The weekly summaries are kept.
    EXPECT_EQ(count("SELECT count(*) AS n FROM balance_snapshots"), 0);
    EXPECT_EQ(count("SELECT count(*) AS n FROM weekly_summaries"), 2);  // the seeded week and this one
    auto listed = driver->invoke("get_plaid_items");
    ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["value"][0]["item_id"], "item-b");

    // Once gone it is not found, and Plaid is not asked again.
    EXPECT_EQ(driver->invoke("unlink_account", Json{{"itemId", "item-a"}})["error"], "plaid_item not found: item-a");
    EXPECT_EQ(removals_seen().size(), 1u);
    // An item waiting for a new login is unlinked the same way.
    EXPECT_EQ(driver->invoke("unlink_account", Json{{"itemId", "item-b"}})["ok"], true);
    EXPECT_EQ(removals_seen(), (std::vector<std::string>{"access-item-a", "access-item-b"}));
    EXPECT_EQ(driver->invoke("get_plaid_items")["value"], Json::array());
    EXPECT_EQ(driver->finish(), 0);

    // The driver has finished, so its stderr is complete. The unlink logs one info line and one
    // cascade commit line, and it never logs the access token.
    const std::string log = driver->stderr_text();
    EXPECT_TRUE(settings_warnings(log).empty()) << log;
    EXPECT_EQ(lines_with(log, "INFO tavolen_lib::commands::settings: Plaid item unlinked and local data deleted "
                              "item_id=item-a").size(),
              1u)
        << log;
    EXPECT_EQ(lines_with(log, "cascade_delete_plaid_item: transaction committed item_id=item-a").size(), 1u);
    EXPECT_EQ(log.find("access-item-a"), std::string::npos);
}

TEST_F(SettingsRemoval, UnlinkIsBestEffortAtPlaid) {
    struct Case {
        const char* name;
        // A function rather than a value, so that each case queues its Plaid reply just before its
        // driver starts.
        std::function<DriverProcess::Options()> options;
        std::string warning;
        // The number of /item/remove bodies the fake records. An unreachable server and a session
        // without a client both leave it at 0.
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"Plaid answers 500",
         [this] {
             plaid_.reply_error("/item/remove", 500, "INTERNAL_SERVER_ERROR", "try later");
             return with_plaid(plaid_.server().base_url());
         },
         "Plaid /item/remove failed — proceeding with local data deletion item_id=item-a error=Plaid API error "
         "(HTTP 500): INTERNAL_SERVER_ERROR - try later",
         1},
        {"Plaid unreachable",
         [this] { return with_plaid("http://127.0.0.1:" + std::to_string(unused_port())); },
         "Plaid /item/remove failed — proceeding with local data deletion item_id=item-a error=Plaid network error: ",
         0},
        {"no Plaid client", [this] { return without_plaid(); },
         "No Plaid client available — skipping /item/remove, proceeding with local delete item_id=item-a", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The keyring, the data directory and the recorded requests are reset, so each case seeds
        // a new store with a new key.
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        plaid_.server().clear_requests();
        seed({{"item-a", "First Bank", "active", 1}, {"item-b", "Second Bank", "active", 1}});
        auto driver = unlocked(c.options());
        auto answer = driver->invoke("unlink_account", Json{{"itemId", "item-a"}});
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"], nullptr);
        EXPECT_EQ(driver->finish(), 0);
        const std::string log = driver->stderr_text();
        auto warnings = settings_warnings(log);
        // Exactly one warning per case: the Plaid failure. The local delete then succeeds as
        // usual.
        ASSERT_EQ(warnings.size(), 1u) << log;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_EQ(plaid_.bodies_to("/item/remove").size(), c.requests);
        // The local cascade runs in full whatever Plaid answered.
        EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
        EXPECT_EQ(rows_of("item-b"), (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
        EXPECT_EQ(count("SELECT count(*) AS n FROM balance_snapshots"), 0);
    }
}

// A trigger makes the account delete abort after the alerts, streams and transactions are gone.
// The unlink must roll all of it back, snapshots included.
TEST_F(SettingsRemoval, CascadeThatFailsPartWayRollsTheWholeUnlinkBack) {
    seed({{"item-a", "First Bank", "active", 2}});
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        // The alerts, streams and transactions are already deleted when the accounts refuse.
        ASSERT_TRUE(pool->execute("CREATE TRIGGER keep_accounts BEFORE DELETE ON accounts "
                                  "BEGIN SELECT RAISE(ABORT, 'accounts kept by the test'); END"));
        pool->close();
    }
    plaid_.reply_removed();
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    auto answer = driver->invoke("unlink_account", Json{{"itemId", "item-a"}});
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer.value("error", "");
    EXPECT_TRUE(error.starts_with("Database error: ")) << error;
    EXPECT_NE(error.find("accounts kept by the test"), std::string::npos) << error;
    // The counts are back to the seeded 1, 2, 2, 2, 2 for an item with two accounts.
    EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{1, 2, 2, 2, 2}));
    EXPECT_EQ(count("SELECT count(*) AS n FROM balance_snapshots"), 3);
    // The removal at Plaid is not undone; a second try asks Plaid again.
    EXPECT_EQ(removals_seen().size(), 1u);
    EXPECT_EQ(driver->invoke("unlink_account", Json{{"itemId", "item-a"}})["ok"], false);
    EXPECT_EQ(removals_seen().size(), 2u);
    EXPECT_EQ(driver->invoke("get_plaid_items")["value"].size(), 1u);
    EXPECT_EQ(driver->finish(), 0);
}

// ---- wiping ----------------------------------------------------------------

TEST_F(SettingsRemoval, WipeOverFiveItemsLeavesNoStoreFileOutputOrCredential) {
    auto systemd = tavolen_lib::testing::start_user_manager();
    install_desktop_entry();
    std::vector<Institution> items;
    for (int n = 1; n <= 5; ++n) items.push_back({"item-" + std::to_string(n), "Bank", "active", 1});
    // Index 3 is item-4. Its login_required status does not keep it out of the wipe's removals.
    items[3].status = "login_required";
    seed(items);
    for (int n = 1; n <= 5; ++n) plaid_.reply_removed();
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    // Saving a SimpleFIN token puts the fifth credential in the keyring, so all of
    // kCredentialAccounts exist before the wipe.
    ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
    // The probe item belongs to the keychain's own check and stays.
    keyring_set("__tavolen_probe__", "probe");
    for (const char* account : kCredentialAccounts) ASSERT_TRUE(secret_tool_lookup(account)) << account;
    ASSERT_TRUE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    ASSERT_TRUE(std::filesystem::exists(store_dir() / "weekly_notification.json"));
    ASSERT_TRUE(std::filesystem::exists(unit_dir() / "tavolen-weekly.timer"));
    ASSERT_EQ(driver->query_ui()["value"]["tooltip"], "Tavolen — Fine ✓");
    // Kept to show that the next unlock makes a different key and that this one never reaches the
    // log.
    const auto old_key = keyring_get("db_key");

    auto answer = driver->invoke("wipe_all_data");
    EXPECT_EQ(answer["ok"], true) << answer.dump() << driver->stderr_text();
    EXPECT_EQ(answer["value"], nullptr);
    // All five items are removed at Plaid, in seeding order.
    EXPECT_EQ(removals_seen(), (std::vector<std::string>{"access-item-1", "access-item-2", "access-item-3",
                                                         "access-item-4", "access-item-5"}));

    // The store with its WAL and SHM files, the widget snapshot and the weekly notification are
    // removed, while the directory itself stays.
    for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm", "widget_snapshot.json",
                             "weekly_notification.json"})
        EXPECT_FALSE(std::filesystem::exists(store_dir() / name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(store_dir()));
    EXPECT_FALSE(std::filesystem::exists(unit_dir() / "tavolen-weekly.timer"));
    EXPECT_FALSE(std::filesystem::exists(unit_dir() / "tavolen-weekly.service"));
    // The timer is stopped and disabled once each, and both unit files are gone.
    EXPECT_EQ(systemd->calls("StopUnit").size(), 1u);
    EXPECT_EQ(systemd->calls("DisableUnitFiles").size(), 1u);
    for (const char* account : kCredentialAccounts) EXPECT_EQ(secret_tool_lookup(account), std::nullopt) << account;
    EXPECT_EQ(secret_tool_lookup("__tavolen_probe__"), "probe");

    // The tray tooltip drops its status once the session is cleared.
    EXPECT_EQ(driver->query_ui()["value"]["tooltip"], "Tavolen");
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver->invoke("get_plaid_items")["error"], "not authenticated");
    // The session query shows no unlock, no Plaid client and no SimpleFIN client.
    EXPECT_EQ(driver->request(Json{{"query", "session"}})["value"].dump(),
              R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    auto snapshot = driver->invoke("get_widget_snapshot");
    // The widget snapshot is read from the same path the wipe deleted, so it now reports that it
    // is missing.
    EXPECT_TRUE(snapshot.value("error", "").starts_with("widget_snapshot.json not found at " +
                                                        (store_dir() / "widget_snapshot.json").string() + ": "))
        << snapshot.dump();

    // The next unlock starts from nothing: a new key, an empty store, the defaults seeded again.
    ASSERT_EQ(driver->invoke("unlock_app")["value"], true);
    EXPECT_EQ(driver->invoke("get_plaid_items")["value"], Json::array());
    const auto new_key = keyring_get("db_key");
    ASSERT_TRUE(new_key);
    EXPECT_NE(new_key, old_key);
    EXPECT_EQ(driver->finish(), 0);

    const std::string log = driver->stderr_text();
    EXPECT_TRUE(settings_warnings(log).empty()) << log;
    EXPECT_EQ(lines_with(log, "Deleted DB file path=" + store_path().string()).size(), 1u) << log;
    EXPECT_TRUE(lines_with(log, "Failed to delete DB file").empty());
    EXPECT_EQ(lines_with(log, "INFO tavolen_lib::commands::settings: Full data wipe complete — app reset to lock "
                              "screen state")
                  .size(),
              1u);
    // No credential or access token appears in the log, and neither does the old store key.
    for (const char* secret : {kDefaultSecret, "access-item-1", kSetupToken})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(*old_key), std::string::npos);
}

TEST_F(SettingsRemoval, WipeWithoutPlaidCredentialsAsksNoOneAndTheNextUnlockStartsAfresh) {
    seed({{"item-a", "First Bank", "active", 1}});
    const auto old_key = keyring_get("db_key");
    auto driver = unlocked(without_plaid());
    auto answer = driver->invoke("wipe_all_data");
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    // Without a Plaid client the wipe sends the fake server no request of any kind.
    EXPECT_TRUE(plaid_.server().requests().empty());

    ASSERT_EQ(driver->invoke("unlock_app")["value"], true);
    EXPECT_NE(keyring_get("db_key"), old_key);
    EXPECT_EQ(driver->invoke("get_plaid_items")["value"], Json::array());
    EXPECT_EQ(driver->request(Json{{"query", "session"}})["value"]["plaid_client"], nullptr);
    // The new store starts with onboarding not done.
    EXPECT_EQ(driver->invoke("get_onboarding_status")["value"], false);
    EXPECT_EQ(driver->finish(), 0);
    const std::string log = driver->stderr_text();
    EXPECT_TRUE(settings_warnings(log).empty()) << log;
    // count opens the new store with the new key from the keyring.
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items"), 0);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 0);
}

TEST_F(SettingsRemoval, GuardTextsWithoutAPoolAndWithAPoisonedMutex) {
    seed({{"item-a", "First Bank", "active", 1}});
    const std::vector<std::pair<std::string, Json>> commands{
        {"get_plaid_items", Json::object()}, {"unlink_account", Json{{"itemId", "item-a"}}},
        {"wipe_all_data", Json::object()}};
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    // state_fault is a driver-only request that changes the session behind the commands: first the
    // pool is taken out.
    ASSERT_EQ(driver->request(Json{{"state_fault", "drop_pool"}})["ok"], true);
    for (const auto& [command, args] : commands) EXPECT_EQ(driver->invoke(command, args)["error"], "database not open");
    // With both the pool gone and the mutex poisoned, every command answers with the poison, which
    // is checked first.
    ASSERT_EQ(driver->request(Json{{"state_fault", "poison_mutex"}})["ok"], true);
    for (const auto& [command, args] : commands)
        EXPECT_EQ(driver->invoke(command, args)["error"], "state mutex poisoned");
    EXPECT_EQ(driver->finish(), 0);
    // None of the refused commands reached Plaid or changed the store or the keyring.
    EXPECT_TRUE(plaid_.bodies_to("/item/remove").empty());
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    EXPECT_TRUE(keyring_get("db_key"));
    EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
}

// Plaid holds the removal until the test has poisoned the mutex: the wipe's
// second take refuses, with the store, its files and the keychain intact.
TEST_F(SettingsRemoval, MutexPoisonedWhilePlaidIsAskedStopsTheWipeBeforeAnythingLocal) {
    seed({{"item-a", "First Bank", "active", 1}});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every request with no queued reply waits on the shared future. This keeps the wipe inside
    // its /item/remove call until the test releases it.
    plaid_.server().set_fallback([released](const RecordedRequest&) {
        released.wait();
        return Reply::json(200, R"({"request_id":"held"})");
    });
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    driver->send_line(R"({"id":"wipe","invoke":"wipe_all_data","args":{}})");
    // Polls for up to 600 × 50 ms = 30 s until the held request arrives.
    for (int i = 0; i < 600 && plaid_.bodies_to("/item/remove").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(plaid_.bodies_to("/item/remove").size(), 1u);
    // The mutex is poisoned while the wipe is waiting on Plaid, between its first take and its
    // next one.
    ASSERT_EQ(driver->request(Json{{"state_fault", "poison_mutex"}})["ok"], true);
    // Letting Plaid answer moves the wipe on to its next take, which now fails.
    release.set_value();
    auto answer = driver->wait_reply("wipe", 60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"], "state mutex poisoned") << answer->dump();
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    // simplefin_token is not listed because this case never saved one.
    for (const char* account : {"db_key", "plaid_client_id", "plaid_secret", "plaid_env"})
        EXPECT_TRUE(secret_tool_lookup(account)) << account;
    EXPECT_EQ(rows_of("item-a"), (std::vector<std::int64_t>{1, 1, 1, 1, 1}));
    EXPECT_TRUE(lines_with(driver->stderr_text(), "Deleted DB file").empty());
}

TEST_F(SettingsRemoval, TwoWipesAtOnceBothLeaveNothingBehind) {
    seed({{"item-a", "First Bank", "active", 1}, {"item-b", "Second Bank", "active", 1}});
    // Four replies are queued: two items for each of up to two wipes.
    for (int n = 0; n < 4; ++n) plaid_.reply_removed();
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    driver->send_line(R"({"id":"first","invoke":"wipe_all_data","args":{}})");
    driver->send_line(R"({"id":"second","invoke":"wipe_all_data","args":{}})");
    int succeeded = 0;
    for (const char* id : {"first", "second"}) {
        auto answer = driver->wait_reply(id, 120s);
        ASSERT_TRUE(answer) << id << "\n" << driver->stderr_text();
        if ((*answer)["ok"] == true) {
            ++succeeded;
            EXPECT_EQ((*answer)["value"], nullptr);
        } else {
            // The later one came after the other had closed the store, taken
            // the pool out or cleared the session.
            const auto error = (*answer)["error"].get<std::string>();
            // The losing wipe may fail at any of the later checks, depending on how far the winner
            // had got.
            EXPECT_TRUE(error.starts_with("the database pool is closed") || error == "database not open" ||
                        error == "not authenticated")
                << answer->dump();
        }
    }
    // At least one wipe must succeed, and together they must leave no store file and no
    // credential.
    EXPECT_GE(succeeded, 1);
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver->finish(), 0);
    for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"})
        EXPECT_FALSE(std::filesystem::exists(store_dir() / name)) << name;
    for (const char* account : kCredentialAccounts) EXPECT_EQ(secret_tool_lookup(account), std::nullopt) << account;
    auto seen = removals_seen();
    // Each token is sent at least once. It is sent twice when both wipes reached Plaid before
    // either deleted the store.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "access-item-a") >= 1, true);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "access-item-b") >= 1, true);
    EXPECT_TRUE(lines_with(driver->stderr_text(), "Failed to delete DB file").empty()) << driver->stderr_text();
}

// Another connection of the store (here the test's own, inside a read
// transaction) does not keep the files: they are gone after the wipe, and the
// next unlock starts a new store beside the old, still open one.
TEST_F(SettingsRemoval, StoreHeldOpenElsewhereIsStillDeleted) {
    seed({{"item-a", "First Bank", "active", 1}});
    auto driver = unlocked(without_plaid());
    // A second connection to the store, owned by the test, which keeps a read transaction open
    // while the driver wipes.
    auto held = open_with_keyring_key();
    ASSERT_TRUE(held);
    {
        auto conn = held->acquire();
        ASSERT_TRUE(conn);
        auto tx = (*conn)->begin();
        ASSERT_TRUE(tx);
        // The read actually touches the store, so the transaction is holding it.
        ASSERT_TRUE((*conn)->fetch_rows("SELECT * FROM accounts"));
        auto answer = driver->invoke("wipe_all_data");
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_FALSE(std::filesystem::exists(store_path()));
    }
    // The test's old connection is closed only after the new unlock has its own store.
    held->close();
    ASSERT_EQ(driver->invoke("unlock_app")["value"], true);
    EXPECT_EQ(driver->invoke("get_plaid_items")["value"], Json::array());
    EXPECT_EQ(driver->finish(), 0);
    // count opens the new store with the new key and finds it empty.
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 0);
}

// The keyring locked (a screen lock) while the wipe runs: each deletion that
// fails is one warning, without any value; the rest of the wipe still runs,
// and the answer names the items that stayed.
TEST_F(SettingsRemoval, KeychainDeletionsThatFailAreWarningsAndTheAnswerNamesThem) {
    seed({{"item-a", "First Bank", "active", 1}});
    auto driver = unlocked(without_plaid());
    const auto key = keyring_get("db_key");
    // The keyring is locked only around the wipe and unlocked right after, so the later lookups
    // can read it.
    tavolen_lib::testing::keyring_lock();
    auto answer = driver->invoke("wipe_all_data");
    tavolen_lib::testing::keyring_unlock();
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    // Only the items that exist fail: absent ones are nothing to delete.
    const std::string error = answer.value("error", "");
    // Only db_key and plaid_env are named, because this session has no Plaid credentials or
    // SimpleFIN token.
    EXPECT_TRUE(error.starts_with("Some data could not be deleted: keyring items db_key, plaid_env (")) << error;
    EXPECT_TRUE(error.ends_with("); delete them with your keyring manager")) << error;
    EXPECT_EQ(error.find("Keychain delete failed"), std::string::npos) << error;
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver->finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    // The store key is still in the keyring with its old value, even though the store file itself
    // is gone.
    EXPECT_EQ(secret_tool_lookup("db_key"), key);

    const std::string log = driver->stderr_text();
    auto warnings = settings_warnings(log);
    // The two warnings appear in the same order as the items named in the answer.
    ASSERT_EQ(warnings.size(), 2u) << log;
    std::size_t at = 0;
    for (const char* account : {"db_key", "plaid_env"}) {
        SCOPED_TRACE(account);
        EXPECT_NE(warnings[at++].find(std::string("Keychain delete failed during wipe account=") + account +
                                      " error=Keychain delete failed: "),
                  std::string::npos);
    }
    // The warnings name the account but never its value.
    EXPECT_EQ(log.find(*key), std::string::npos);
    EXPECT_TRUE(lines_with(log, "Full data wipe complete").empty()) << log;
}

// Brings the keyring daemon back whatever the case did to it.
struct KeyringDaemon {
    bool stopped = false;
    void stop() {
        tavolen_lib::testing::keyring_stop();
        stopped = true;
    }
    void start() {
        tavolen_lib::testing::keyring_start();
        stopped = false;
    }
    ~KeyringDaemon() {
        if (stopped) tavolen_lib::testing::keyring_start();
    }
};

// No keyring daemon at all while the wipe runs: the store and the files still
// go and the session still locks, but every credential stays in the keyring,
// and the answer says so instead of reporting success.
TEST_F(SettingsRemoval, WipeWithTheKeyringDaemonStoppedNamesWhatIsLeft) {
    seed({{"item-a", "First Bank", "active", 1}});
    plaid_.reply_removed();
    auto driver = unlocked(with_plaid(plaid_.server().base_url()));
    ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
    // The values are recorded so they can be compared after the daemon comes back, and checked
    // against the log.
    std::map<std::string, std::optional<std::string>> before;
    for (const char* account : kCredentialAccounts) {
        before[account] = keyring_get(account);
        ASSERT_TRUE(before[account]) << account;
    }
    KeyringDaemon keyring;
    keyring.stop();

    auto answer = driver->invoke("wipe_all_data");

    EXPECT_EQ(answer["ok"], false) << answer.dump();
    // All five accounts are named together with the reason, even though the local files were
    // deleted.
    EXPECT_EQ(answer["error"],
              "Some data could not be deleted: keyring items db_key, plaid_client_id, plaid_secret, plaid_env, "
              "simplefin_token (the keyring is not available); delete them with your keyring manager")
        << answer.dump();
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver->invoke("get_plaid_items")["error"], "not authenticated");
    for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm", "widget_snapshot.json"})
        EXPECT_FALSE(std::filesystem::exists(store_dir() / name)) << name;

    // The answer is true: once the keyring is back, the items are all there.
    keyring.start();
    // Each credential is still there with its old value once the daemon is back.
    for (const char* account : kCredentialAccounts) EXPECT_EQ(keyring_get(account), before[account]) << account;
    EXPECT_EQ(driver->finish(), 0);
    const std::string log = driver->stderr_text();
    // There is one warning per credential, and no completion line.
    EXPECT_EQ(lines_with(log, "Keychain delete failed during wipe").size(), 5u) << log;
    EXPECT_TRUE(lines_with(log, "Full data wipe complete").empty()) << log;
    for (const auto& [account, value] : before) EXPECT_EQ(log.find(*value), std::string::npos) << account;
}

// An item that Plaid did not remove stays linked there once its access token
// has gone with the store: the wipe still deletes and locks everything, logs
// each refusal as before, and the answer names the institutions, beside the
// keyring items when the keyring is gone too.
TEST_F(SettingsRemoval, WipeNamesTheInstitutionsStillLinkedAtPlaid) {
    // item-c has no name, so the answer lists it as "Unknown".
    const std::vector<Institution> seeded{{"item-a", "Harbor Credit Union", "active", 1},
                                          {"item-b", "Second Bank", "active", 1},
                                          {"item-c", std::nullopt, "login_required", 1}};
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(unused_port());
    // This prefix is followed by the institutions part, which is why it ends in "; ".
    const std::string keyring_left = "keyring items db_key, plaid_client_id, plaid_secret, plaid_env, "
                                     "simplefin_token (the keyring is not available); delete them with your "
                                     "keyring manager; ";
    struct Case {
        const char* name;
        std::function<std::string()> script;  // queues Plaid's replies, answers its base URL
        bool stop_keyring;
        std::string answer;
        std::vector<std::string> refused;  // item ids in the warnings
        // The number of /item/remove bodies the fake records. It is 0 when the server is
        // unreachable.
        std::size_t requests;
    };
    const std::vector<Case> cases{
        {"Plaid refuses the first and the last",
         [this] {
             // Replies are used in item order: item-a gets 500, item-b is removed and item-c gets
             // 400, so item-a and item-c are refused.
             plaid_.reply_error("/item/remove", 500, "INTERNAL_SERVER_ERROR", "try later");
             plaid_.reply_removed();
             plaid_.reply_error("/item/remove", 400, "ITEM_LOGIN_REQUIRED", "login again");
             return plaid_.server().base_url();
         },
         false,
         "Some data could not be deleted: institutions still linked at Plaid: Harbor Credit Union, Unknown; remove "
         "them in your Plaid account",
         {"item-a", "item-c"},
         3},
        {"Plaid unreachable", [&] { return unreachable; }, false,
         "Some data could not be deleted: institutions still linked at Plaid: Harbor Credit Union, Second Bank, "
         "Unknown; remove them in your Plaid account",
         {"item-a", "item-b", "item-c"}, 0},
        {"Plaid refuses one and the keyring is stopped",
         [this] {
             // Here only item-b, the second request, is refused.
             plaid_.reply_removed();
             plaid_.reply_error("/item/remove", 500, "INTERNAL_SERVER_ERROR", "try later");
             plaid_.reply_removed();
             return plaid_.server().base_url();
         },
         true,
         "Some data could not be deleted: " + keyring_left +
             "institutions still linked at Plaid: Second Bank; remove them in your Plaid account",
         {"item-b"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        plaid_.server().clear_requests();
        seed(seeded);
        // The script runs before the driver starts, so the replies are queued before the wipe
        // asks.
        auto driver = unlocked(with_plaid(c.script()));
        ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
        KeyringDaemon keyring;
        // The keyring is stopped only after the SimpleFIN token was saved, so all five credentials
        // exist and all five stay.
        if (c.stop_keyring) keyring.stop();

        auto answer = driver->invoke("wipe_all_data");

        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer.value("error", ""), c.answer);
        EXPECT_EQ(plaid_.bodies_to("/item/remove").size(), c.requests);
        EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
        EXPECT_EQ(driver->invoke("get_plaid_items")["error"], "not authenticated");
        for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"})
            EXPECT_FALSE(std::filesystem::exists(store_dir() / name)) << name;
        if (c.stop_keyring) keyring.start();
        for (const char* account : kCredentialAccounts)
            EXPECT_EQ(secret_tool_lookup(account).has_value(), c.stop_keyring) << account;
        EXPECT_EQ(driver->finish(), 0);

        const std::string log = driver->stderr_text();
        // Refusals are logged in item order, each with the item id and a Plaid error.
        auto refusals = lines_with(log, "WARN tavolen_lib::commands::settings: Plaid /item/remove failed during wipe "
                                        "— continuing item_id=");
        ASSERT_EQ(refusals.size(), c.refused.size()) << log;
        for (std::size_t i = 0; i < refusals.size(); ++i)
            EXPECT_NE(refusals[i].find("item_id=" + c.refused[i] + " error=Plaid "), std::string::npos)
                << refusals[i];
        EXPECT_TRUE(lines_with(log, "Full data wipe complete").empty()) << log;
        // No access token is logged, even in the refusal warnings.
        EXPECT_EQ(log.find("access-item-"), std::string::npos);
    }
}

// A data directory whose entries cannot be removed (immutable, which holds
// even for root): the files and the widget stay with a warning each, the
// rest of the wipe still runs, the store left behind has no key any more, and
// the answer names the files that stayed.
TEST_F(SettingsRemoval, ReadOnlyDataDirectoryWarnsPerFileAndStillLocks) {
    seed({{"item-a", "First Bank", "active", 1}});
    auto driver = unlocked(without_plaid());
    bool ok = false;
    // An immutable directory keeps its entries from being removed or created, so every file in it
    // survives the wipe.
    run_command({"chattr", "+i", store_dir().string()}, &ok);
    if (!ok) GTEST_SKIP() << "chattr +i is not available here";
    auto answer = driver->invoke("wipe_all_data");
    // The flag is cleared right after the wipe, so later checks and the fixture can remove the
    // directory.
    run_command({"chattr", "-i", store_dir().string()}, &ok);
    EXPECT_EQ(answer["ok"], false) << answer.dump();
    // The store could not remove its own -wal and -shm files on closing either.
    EXPECT_EQ(answer["error"], "Some data could not be deleted: files " + store_path().string() + ", " +
                                   store_path().string() + "-wal, " + store_path().string() + "-shm, " +
                                   (store_dir() / "widget_snapshot.json").string() +
                                   " (Operation not permitted); delete them with your file manager")
        << answer.dump();
    EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver->finish(), 0);
    const std::string log = driver->stderr_text();
    auto failed = lines_with(log, "WARN tavolen_lib::commands::settings: Failed to delete DB file path=" +
                                      store_path().string() + " error=Operation not permitted");
    EXPECT_EQ(failed.size(), 1u) << log;
    EXPECT_EQ(lines_with(log, "Failed to delete widget_snapshot.json").size(), 1u) << log;
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    // The keyring part of the wipe still runs, so the store that is left behind can no longer be
    // opened with its key.
    for (const char* account : kCredentialAccounts) EXPECT_EQ(secret_tool_lookup(account), std::nullopt) << account;
}

// The user manager takes its time to disable the timer; the test poisons the
// mutex meanwhile: the files and the keychain items are gone, but the third
// take refuses and the session is not cleared.
TEST_F(SettingsRemoval, MutexPoisonedBeforeTheLastTakeLeavesTheDeletionsDone) {
    auto systemd = tavolen_lib::testing::start_user_manager();
    // DisableUnitFiles is replaced by one that sleeps 3 s and returns an empty change list, which
    // holds the wipe in that call.
    systemd->add_method("org.freedesktop.systemd1.Manager", "DisableUnitFiles", "asb", "a(sss)",
                        "import time; time.sleep(3); ret = []");
    install_desktop_entry();
    seed({{"item-a", "First Bank", "active", 1}});
    auto driver = unlocked(without_plaid());
    ASSERT_TRUE(std::filesystem::exists(unit_dir() / "tavolen-weekly.timer"));
    driver->send_line(R"({"id":"wipe","invoke":"wipe_all_data","args":{}})");
    // Polls for up to 600 × 20 ms = 12 s until the disable call has started.
    for (int i = 0; i < 600 && systemd->calls("DisableUnitFiles").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(systemd->calls("DisableUnitFiles").size(), 1u);
    // The mutex is poisoned while the wipe waits on the user manager, after its deletions and
    // before its last take.
    ASSERT_EQ(driver->request(Json{{"state_fault", "poison_mutex"}})["ok"], true);
    auto answer = driver->wait_reply("wipe", 60s);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"], "state mutex poisoned") << answer->dump();
    // The session was never cleared, and later commands meet the same poison.
    EXPECT_EQ(driver->invoke("is_authenticated")["error"], "state mutex poisoned");
    EXPECT_EQ(driver->finish(), 0);
    // The deletions before the last take stay done: no store file and no credentials are left.
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    for (const char* account : kCredentialAccounts) EXPECT_EQ(secret_tool_lookup(account), std::nullopt) << account;
    EXPECT_TRUE(lines_with(driver->stderr_text(), "Full data wipe complete").empty());
}

}  // namespace
}  // namespace tavolen::testing
