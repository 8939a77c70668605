// The session against a lock during its unlock, a keyring daemon that
// restarts under the running program, and a keyring probe that failed.

#include <gtest/gtest.h>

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

TEST_F(DriverSession, ProbeThatFailedIsRunAgainAtTheNextKeyringUse) {
    KeyringRunning keyring;
    keyring.stop();
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    auto refused = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    EXPECT_NE(refused.value("error", "").find("Keychain write failed: "), std::string::npos) << refused.dump();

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
