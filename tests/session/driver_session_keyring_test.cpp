// The session against a lock during its unlock, a keyring daemon that
// restarts under the running program, and a keyring probe that failed.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- the session against locks and a keyring that restarts ------------------

TEST_F(DriverSession, LockThatArrivesDuringAnUnlockWins) {
    DriverProcess driver(with_defaults({"--auth", R"([{"ok":true,"delay_ms":5000}])"}));
    driver.send_line(R"({"id":"unlock","invoke":"unlock_app","args":{}})");
    // The lock arrives while the unlock waits for its prompt.
    for (int i = 0; i < 600 && driver.stderr_text().find("biometric: dispatching") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(driver.stderr_text().find("biometric: dispatching"), std::string::npos) << driver.stderr_text();
    auto lock = driver.invoke("lock_app");
    EXPECT_EQ(lock["ok"], true) << lock.dump();
    auto unlock = driver.wait_reply("unlock", kUnlockWait);
    ASSERT_TRUE(unlock);
    EXPECT_EQ((*unlock)["ok"], false) << unlock->dump();
    EXPECT_EQ((*unlock)["error"], "unlock abandoned: the app was locked while it was unlocking");
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(session_of(driver).dump(), R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");

    // The next unlock opens the same store with the key the abandoned one made.
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_EQ(occurrences(driver.stderr_text(), "App unlocked successfully"), 1u) << driver.stderr_text();
}

// Both on one write: the driver accepts the lock before the unlock's task can
// have started, and the lock still wins. Several rounds, as the task may
// start first by chance.
TEST_F(DriverSession, LockSentRightBehindAnUnlockWins) {
    DriverProcess driver(with_defaults());
    for (int round = 0; round < 4; ++round) {
        const std::string unlock_id = "unlock-" + std::to_string(round);
        const std::string lock_id = "lock-" + std::to_string(round);
        driver.send_line(R"({"id":")" + unlock_id + R"(","invoke":"unlock_app","args":{}})" + "\n" + R"({"id":")" +
                         lock_id + R"(","invoke":"lock_app","args":{}})");
        auto lock = driver.wait_reply(lock_id);
        ASSERT_TRUE(lock);
        EXPECT_EQ((*lock)["ok"], true) << lock->dump();
        auto unlock = driver.wait_reply(unlock_id, kUnlockWait);
        ASSERT_TRUE(unlock);
        EXPECT_EQ((*unlock)["error"], "unlock abandoned: the app was locked while it was unlocking")
            << "round " << round << ": " << unlock->dump();
        EXPECT_EQ(driver.invoke("is_authenticated")["value"], false) << "round " << round;
    }
    // An unlock asked for after the last lock opens the session.
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(occurrences(driver.stderr_text(), "App unlocked successfully"), 1u) << driver.stderr_text();
}

// Brings the keyring back whatever a case did to it.
struct KeyringRunning {
    bool stopped = false;
    void stop() {
        keyring_stop();
        stopped = true;
    }
    void start() {
        keyring_start();
        stopped = false;
    }
    void start_locked() {
        keyring_start_locked();
        stopped = false;
    }
    ~KeyringRunning() {
        if (stopped) keyring_start();
    }
};

TEST_F(DriverSession, KeyringRestartedUnderARunningProgramIsReachedAgain) {
    DriverProcess driver(with_defaults());
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    KeyringRunning keyring;
    keyring.stop();
    keyring.start();

    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(token["ok"], true) << token.dump() << driver.stderr_text();
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    ASSERT_EQ(driver.invoke("lock_app")["ok"], true);
    auto again = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(again["value"], true) << again.dump();
    EXPECT_EQ(session_of(driver)["simplefin_client"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("db_key"), key);  // read back, not replaced
}

// After an automatic login the login keyring is loaded from disk locked, and
// gnome-keyring shows its items with hashed attributes only: the unlock must
// take that for a keyring it cannot read, not for one without a key. Both for
// a program started on the locked keyring (its probe fails) and for one that
// found the keyring open before it was restarted locked (its reads fail).
TEST_F(DriverSession, KeyringLoadedLockedFailsTheUnlockAndNothingIsWrittenOverItsItems) {
    struct Case {
        const char* name;
        bool started_before;  // the program ran before the keyring was restarted locked
        const char* logged;   // the keyring's own text, in the log only
    };
    for (const Case& c : {Case{"started on the locked keyring", false,
                               "Failed to open default keychain: Keychain write failed: the keyring is locked: "
                               "Cannot create an item in a locked collection"},
                          Case{"running when the keyring came back locked", true,
                               "Keychain read failed: the keyring is locked: 'db_key' cannot be read"}}) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(store_dir());
        auto driver = std::make_unique<DriverProcess>(with_defaults());
        ASSERT_EQ(driver->invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
        ASSERT_EQ(driver->invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
        ASSERT_EQ(driver->invoke("lock_app")["ok"], true);
        if (!c.started_before) {
            EXPECT_EQ(driver->finish(), 0);
            driver.reset();
        }
        std::map<std::string, std::optional<std::string>> items;
        for (const char* account : {"db_key", "plaid_client_id", "plaid_secret", "plaid_env", "simplefin_token"})
            items[account] = keyring_get(account);
        ASSERT_TRUE(items["db_key"]);
        KeyringRunning keyring;
        keyring.stop();
        const std::string on_disk = keyring_file_bytes();
        keyring.start_locked();
        if (!driver) driver = std::make_unique<DriverProcess>(with_defaults());

        for (int attempt = 0; attempt < 2; ++attempt) {
            auto refused = driver->invoke("unlock_app", Json::object(), kUnlockWait);
            EXPECT_EQ(refused["ok"], false) << refused.dump();
            EXPECT_EQ(refused["error"], kKeyringLockedText) << refused.dump() << driver->stderr_text();
        }
        EXPECT_EQ(driver->invoke("is_authenticated")["value"], false);
        EXPECT_EQ(keyring_file_bytes(), on_disk) << "the locked keyring was written to";

        keyring_unlock();
        for (const auto& [account, value] : items) EXPECT_EQ(keyring_get(account), value) << account;
        auto opened = driver->invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(opened["value"], true) << opened.dump() << driver->stderr_text();
        EXPECT_EQ(session_of(*driver)["simplefin_client"], true);
        EXPECT_EQ(driver->finish(), 0);
        for (const auto& [account, value] : items) EXPECT_EQ(keyring_get(account), value) << account;
        const std::string log = driver->stderr_text();
        EXPECT_NE(log.find(std::string("error=") + c.logged), std::string::npos) << log;
    }
}

TEST_F(DriverSession, ProbeThatFailedIsRunAgainAtTheNextKeyringUse) {
    KeyringRunning keyring;
    keyring.stop();
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    auto refused = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    EXPECT_EQ(refused["error"], kNoKeyringText) << refused.dump();
    auto unlock = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(unlock["error"], kNoKeyringText) << unlock.dump();
    EXPECT_NE(driver.stderr_text().find("error=Failed to open default keychain: Keychain write failed: the keyring is "
                                        "not available: "),
              std::string::npos)
        << driver.stderr_text();

    keyring.start();
    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(token["ok"], true) << token.dump() << driver.stderr_text();
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    EXPECT_TRUE(keyring_get("db_key"));
    const std::string log = driver.stderr_text();
    EXPECT_GE(occurrences(log, "keychain probe: data-protection write failed"), 1u) << log;
    EXPECT_EQ(occurrences(log, "keychain probe: data-protection keychain available"), 1u) << log;
}

}  // namespace
}  // namespace tavolen::testing
