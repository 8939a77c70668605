// The first and later unlocks through the test driver: the store and its key,
// the order of the log, a data directory that is not UTF-8, concurrent
// unlocks and the prompt's outcomes.

#include <gtest/gtest.h>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- unlock ----------------------------------------------------------------

TEST_F(DriverSession, FirstUnlockCreatesAnEncryptedStoreSeedsTheKeyringAndLogsInOrder) {
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    // ASSERT stops the test on a failed unlock; the message carries the reply and the driver's
    // stderr for diagnosis.
    ASSERT_EQ(answer["ok"], true) << answer.dump() << driver.stderr_text();
    EXPECT_EQ(answer["value"], true);
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], true);
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    auto session = driver.request(Json{{"query", "session"}});
    ASSERT_EQ(session["ok"], true) << session.dump();
    EXPECT_EQ(session["value"].dump(),
              R"({"unlocked":true,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
    // Read after finish, so the log holds the whole run's stderr.
    const std::string log = driver.stderr_text();

    // Owner-only permissions: 0700 on the directory and 0600 on the database file.
    EXPECT_EQ(mode_of(store_dir()), 0700u);
    EXPECT_EQ(mode_of(store_path()), 0600u);
    // A plain read without a key fails with SQLITE_NOTADB, which shows the file is not plain
    // SQLite.
    EXPECT_EQ(plain_sqlite_read(store_path()), SQLITE_NOTADB);
    auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    // The key is exactly 64 lowercase hex digits, which is 32 bytes.
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{64}"))) << *key;
    auto pool = open_store(store_path(), *key);
    ASSERT_TRUE(pool);
    // Opening with the keyring key and finding migration rows shows the stored key is the one the
    // database was created with.
    EXPECT_GT(count_of(*pool, "SELECT count(*) AS n FROM schema_migrations"), 0);
    pool->close();

    // Plaid credentials are seeded from the installation defaults; no SimpleFIN token is seeded.
    EXPECT_EQ(keyring_get("plaid_client_id"), kDefaultId);
    EXPECT_EQ(keyring_get("plaid_secret"), kDefaultSecret);
    EXPECT_EQ(keyring_get("plaid_env"), "production");
    EXPECT_EQ(keyring_get("simplefin_token"), std::nullopt);

    // An empty result is expected when every listed message appears in the log in this order.
    EXPECT_EQ(first_out_of_order(
                  log, {"biometric: dispatching LAContext.evaluatePolicy on dedicated OS thread",
                        "biometric: authentication succeeded", "keychain probe: data-protection keychain available",
                        "Opening app database db_path=" + store_path().string(), "Initializing encrypted SQLite pool",
                        "SQLite pool created successfully", "Database opened and migrations applied",
                        "Seeding bundled Plaid credentials to Keychain (missing or unreadable after upgrade)",
                        "Plaid credentials found in Keychain — initialising PlaidClient",
                        "No SimpleFIN token in Keychain — skipping SimplefinClient init", "App unlocked successfully",
                        "widget_snapshot.json written", "update_tray_status: tooltip updated",
                        "schedule_weekly_notification: skipped (no app bundle — dev build)"}),
              "")
        << log;
    // Neither the Plaid secret nor the database key may leak into the log.
    EXPECT_EQ(log.find(kDefaultSecret), std::string::npos);
    EXPECT_EQ(log.find(*key), std::string::npos);
    EXPECT_TRUE(warnings_in(log).empty()) << log;
}

TEST_F(DriverSession, SecondRunOpensTheExistingStoreWithTheSameKey) {
    // The first run creates the store and key; the key is kept to compare after the second run.
    unlock_once(with_defaults());
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    {
        auto pool = open_store(store_path(), *key);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES ('note', 'kept', 'now')"));
        pool->close();
    }

    const std::string log = unlock_once(with_defaults());
    EXPECT_EQ(keyring_get("db_key"), key);
    // Credentials already in the keyring are not reseeded, and a current schema applies no new
    // migrations.
    EXPECT_EQ(occurrences(log, "Seeding bundled Plaid credentials"), 0u) << log;
    EXPECT_EQ(occurrences(log, "Plaid credentials found in Keychain — initialising PlaidClient"), 1u);
    EXPECT_EQ(occurrences(log, "Applied database migration"), 0u) << log;
    auto pool = open_store(store_path(), *key);
    ASSERT_TRUE(pool);
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'note' AND value = 'kept'"), 1);
    // The first run's refresh rows, and the second's on the same day and week.
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM balance_snapshots"), 1);
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM weekly_summaries"), 1);
    pool->close();
}

TEST_F(DriverSession, DataDirectoryThatIsNotUtf8IsUsedAtItsRealBytes) {
    // A directory name with a byte that is not valid UTF-8, set before the driver starts so the
    // driver runs with it.
    data_home_ = dir_ / "caf\xe9";
    DriverProcess driver(with_defaults());
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true) << driver.stderr_text();
    EXPECT_EQ(driver.invoke("get_widget_snapshot")["ok"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    EXPECT_TRUE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "caf\xef\xbf\xbd"));
    const std::string shown = (dir_ / "caf\xef\xbf\xbd" / "com.tavolen.app" / "tavolen.db").string();
    EXPECT_EQ(occurrences(driver.stderr_text(), "Opening app database db_path=" + shown), 1u) << driver.stderr_text();
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // One weekly summary shows that the unlock's refresh wrote to this very store.
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM weekly_summaries"), 1);
    pool->close();
}

TEST_F(DriverSession, AnUnlockedSessionAnswersTrueAgainWithoutAPrompt) {
    // Without --plaid-base-url the client is the core's own, for the stored environment.
    DriverProcess driver(options({"--installation-defaults", defaults_.string(), "--auth",
                                  R"(["ok", {"fail":"Canceled by user."}])"}));
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"],
              "https://production.plaid.com");
    auto again = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(again["ok"], true) << again.dump();
    EXPECT_EQ(again["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(occurrences(driver.stderr_text(), "App unlocked successfully"), 1u);
}

TEST_F(DriverSession, TwoUnlocksAtOnceOpenTheStoreOnceAndBothAnswerTrue) {
    DriverProcess driver(with_defaults());
    // Both requests are sent before any reply is read, so they are in flight together; each reply
    // is then awaited by its id.
    driver.send_line(R"({"id":"first","invoke":"unlock_app","args":{}})");
    driver.send_line(R"({"id":"second","invoke":"unlock_app","args":{}})");
    for (const char* id : {"first", "second"}) {
        auto answer = driver.wait_reply(id, 120s);
        ASSERT_TRUE(answer) << id << driver.stderr_text();
        EXPECT_EQ((*answer)["ok"], true) << answer->dump();
        EXPECT_EQ((*answer)["value"], true) << answer->dump();
    }
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    // One open and one success line: the concurrent request did not open the store a second time.
    EXPECT_EQ(occurrences(log, "Opening app database"), 1u) << log;
    EXPECT_EQ(occurrences(log, "App unlocked successfully"), 1u) << log;
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    pool->close();
}

TEST_F(DriverSession, PromptOutcomesThroughTheScriptedAuthenticator) {
    // Each case gives the --auth script, the expected error, and how many retry warnings the log
    // should hold.
    struct Case {
        const char* script;
        std::optional<std::string> error;  // none: the unlock succeeds
        std::size_t retry_warnings;
    };
    // "canceled" and "cancelled by the agent" are taken as a window that is not ready: one retry
    // warning, then success. "Canceled by user." fails at once with its own text. A bare failure
    // yields a fixed message, which differs when it comes on the retry. A second failed message is
    // passed through after one retry.
    const std::vector<Case> cases{
        {R"([{"fail":"canceled"}])", std::nullopt, 1},
        {R"([{"fail":"Authentication cancelled by the agent"}])", std::nullopt, 1},
        {R"([{"fail":"Canceled by user."}])", "Canceled by user.", 0},
        {R"([{"fail_no_error":true}])", "authentication failed (unknown reason)", 0},
        {R"([{"fail":"canceled"},{"fail_no_error":true}])", "Authentication failed", 1},
        {R"([{"fail":"canceled"},{"fail":"canceled again"}])", "canceled again", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case starts with an empty keyring and no data directory, so an earlier case's key
        // or store cannot make the unlock succeed.
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        DriverProcess driver(with_defaults({"--auth", c.script}));
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        if (c.error) {
            EXPECT_EQ(answer["ok"], false) << answer.dump();
            EXPECT_EQ(answer["error"], *c.error) << answer.dump();
            EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
            EXPECT_EQ(session_of(driver)["unlocked"], false);
        } else {
            EXPECT_EQ(answer["value"], true) << answer.dump();
            EXPECT_EQ(driver.invoke("is_authenticated")["value"], true);
        }
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();
        EXPECT_EQ(occurrences(log, "biometric: prompt cancelled (window not ready) — retrying in 600ms"),
                  c.retry_warnings)
            << log;
        // A failed prompt touches neither the keyring nor the disk.
        EXPECT_EQ(keyring_get("db_key").has_value(), !c.error);
        EXPECT_EQ(std::filesystem::exists(store_path()), !c.error);
    }
}

}  // namespace
}  // namespace tavolen::testing
