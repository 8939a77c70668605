// Plaid and SimpleFIN credentials: those that cannot work are refused, the
// installation settings seed the keyring without overwriting, the lock and
// onboarding commands, and an access URL that cannot be cleared.

#include <gtest/gtest.h>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- credentials that cannot work ------------------------------------------

TEST_F(DriverSession, CredentialsThatCannotWorkAreRefusedAndTheKeyringKeptAsItWas) {
    // Keyring items planted before any command. Every refusal below must leave them reading back
    // unchanged.
    keyring_set("plaid_client_id", "kept-id");
    keyring_set("plaid_secret", "kept-secret");
    keyring_set("plaid_env", "sandbox");
    keyring_set("simplefin_token", kSetupToken);
    // One driver serves all cases and is never unlocked, so each refusal comes from checking the
    // input itself.
    DriverProcess driver(with_defaults());
    struct PlaidCase {
        const char* id;
        const char* secret;
        const char* environment;
        std::string error;
    };
    // Environment names must match exactly. Wrong case, an abbreviation, an empty value and a
    // leading space are each refused, with the rejected value quoted back.
    const std::vector<PlaidCase> plaid{
        {"", "s", "sandbox", "invalid Plaid credentials: the client id is empty"},
        {"i", "", "sandbox", "invalid Plaid credentials: the secret is empty"},
        {"i", "s", "Production",
         "invalid Plaid environment \"Production\": expected production, development or sandbox"},
        {"i", "s", "prod", "invalid Plaid environment \"prod\": expected production, development or sandbox"},
        {"i", "s", "", "invalid Plaid environment \"\": expected production, development or sandbox"},
        {"i", "s", " production", "invalid Plaid environment \" production\": expected production, development or "
                                  "sandbox"},
    };
    for (const auto& c : plaid) {
        SCOPED_TRACE(c.environment);
        auto answer = driver.invoke("set_plaid_credentials",
                                    Json{{"clientId", c.id}, {"secret", c.secret}, {"environment", c.environment}});
        EXPECT_EQ(answer["error"], c.error) << answer.dump();
    }
    // Refusals come either from decoding (a bad symbol, or the length or padding) or from the
    // claim URL it decodes to. An http URL is refused just like a file URL.
    const std::vector<std::pair<std::string, std::string>> tokens{
        {"not base64!", "SimpleFIN: invalid setup token: invalid base64 symbol at offset 3"},
        {"aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbQ", "SimpleFIN: invalid setup token: invalid base64 length or padding"},
        {base64_encode("file:///etc/passwd"), "SimpleFIN: invalid setup token: the claim URL is not an https address"},
        {base64_encode("http://bridge.example/claim"),
         "SimpleFIN: invalid setup token: the claim URL is not an https address"},
        {"", "SimpleFIN: invalid setup token: the claim URL is not a URL"},
    };
    for (const auto& [token, error] : tokens) {
        SCOPED_TRACE(token);
        auto answer = driver.invoke("set_simplefin_token", Json{{"setupToken", token}});
        // rfind(error, 0) == 0 is a prefix test, so the driver may append more after the expected
        // text.
        EXPECT_EQ(answer.value("error", "").rfind(error, 0), 0u) << answer.dump();
    }
    // Neither kind of refusal unlocked the session or built a client.
    EXPECT_EQ(session_of(driver).dump(), R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("plaid_client_id"), "kept-id");
    EXPECT_EQ(keyring_get("plaid_secret"), "kept-secret");
    EXPECT_EQ(keyring_get("plaid_env"), "sandbox");
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    // The refused token's decoded path must not be echoed into the log.
    EXPECT_EQ(driver.stderr_text().find("etc/passwd"), std::string::npos);
}

// ---- credentials -----------------------------------------------------------

TEST_F(DriverSession, SeedingFollowsTheInstallationSettingsAndNeverOverwrites) {
    // expected_line is the single Plaid init line the log must hold. expected_id is what
    // plaid_client_id holds afterwards, and nullopt means no item.
    struct Case {
        const char* name;
        std::optional<std::string> settings;  // none: no settings file
        bool stored_already;
        const char* expected_line;
        std::optional<std::string> expected_id;
    };
    const std::vector<Case> cases{
        {"no settings file", std::nullopt, false, "No Plaid credentials in Keychain — skipping PlaidClient init",
         std::nullopt},
        {"invalid settings file", std::string(R"({"plaid_client_id":"XYZ","plaid_secret":"nope"})"), false,
         "No Plaid credentials in Keychain — skipping PlaidClient init", std::nullopt},
        {"not JSON", std::string("plaid_client_id=abc"), false,
         "No Plaid credentials in Keychain — skipping PlaidClient init", std::nullopt},
        {"credentials already stored", std::string(R"({"plaid_client_id":")") + kDefaultId +
                                           R"(","plaid_secret":")" + kDefaultSecret + R"("})",
         true, "Plaid credentials found in Keychain — initialising PlaidClient", std::string("user-chosen-id")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty keyring, no data directory and no settings file, so
        // nothing carries over from the case before.
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        std::filesystem::remove(defaults_);
        // SetUp's defaults file was removed above, and it is rewritten only when the case supplies
        // settings.
        if (c.settings) std::ofstream(defaults_) << *c.settings;
        if (c.stored_already) {
            keyring_set("plaid_client_id", "user-chosen-id");
            keyring_set("plaid_secret", "user-chosen-secret");
            keyring_set("plaid_env", "sandbox");
        }
        DriverProcess driver(with_defaults());
        // Before unlock, onboarding reports done only where credentials were stored in advance.
        EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], c.stored_already);
        ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
        auto session = session_of(driver);
        // plaid_client is null exactly when no client id ends up stored.
        EXPECT_EQ(session["plaid_client"].is_null(), !c.expected_id) << session.dump();
        EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], c.expected_id.has_value());
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();

        EXPECT_EQ(occurrences(log, c.expected_line), 1u) << log;
        // No case seeds from settings: two files are unusable, one is absent, and the valid one
        // meets credentials already stored.
        EXPECT_EQ(occurrences(log, "Seeding bundled Plaid credentials"), 0u) << log;
        EXPECT_EQ(keyring_get("plaid_client_id"), c.expected_id);
        // plaid_env ends up production in every case without stored credentials, even with no
        // settings file. A stored sandbox is kept.
        EXPECT_EQ(keyring_get("plaid_env"), c.stored_already ? "sandbox" : "production");
        if (c.stored_already) {
            EXPECT_EQ(keyring_get("plaid_secret"), "user-chosen-secret");
        }
        // Only the two unusable settings files warn. The valid file in the stored case yields no
        // warning.
        const bool invalid = c.settings && !c.stored_already;
        auto warnings = warnings_in(log);
        ASSERT_EQ(warnings.size(), invalid ? 1u : 0u) << log;
        if (invalid) {
            EXPECT_NE(warnings[0].find("installation settings ignored error=installation settings " +
                                       defaults_.string()),
                      std::string::npos)
                << warnings[0];
            // The warning names the file but must not quote its contents, such as the client id
            // written in it.
            EXPECT_EQ(warnings[0].find("XYZ"), std::string::npos) << warnings[0];
        }
    }
}

TEST_F(DriverSession, LockOnboardingAndCredentialCommands) {
    // With no defaults file nothing is seeded, so onboarding starts out false.
    std::filesystem::remove(defaults_);
    // This first run creates the store and puts its key in the keyring, which lets the block below
    // open the store and plant an old access URL.
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) "
                                  "VALUES ('simplefin_access_url', 'https://old:pw@bridge.example/simplefin', 'now')"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    // Unlocking does not complete onboarding, and the planted access URL does not count towards it
    // either.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);

    // Setting a token completes onboarding, builds the SimpleFIN client and, as the final count
    // shows, deletes the stored access URL.
    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbQ=="}});
    EXPECT_EQ(token["ok"], true) << token.dump();
    EXPECT_EQ(token["value"], nullptr);
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(session_of(driver)["simplefin_client"], true);

    auto plaid =
        driver.invoke("set_plaid_credentials",
                      Json{{"clientId", "id-from-page"}, {"secret", "secret-from-page"}, {"environment", "sandbox"}});
    EXPECT_EQ(plaid["ok"], true) << plaid.dump();
    // The client uses the --plaid-base-url address from with_defaults even with the sandbox
    // environment.
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"], kPlaidUrl);

    auto lock = driver.invoke("lock_app");
    EXPECT_EQ(lock["ok"], true);
    EXPECT_EQ(lock["value"], nullptr);
    // Locking clears the unlocked flag and both clients.
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.invoke("lock_app")["ok"], true);  // locking a locked session
    // Onboarding stays true across the locks.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    // A new unlock prompts again and builds both clients from the keyring.
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":true,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":true})");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    // Two unlocks mean two prompts, and the two lock_app calls log two clearings. Only the second
    // unlock finds a token, so that line appears once.
    EXPECT_EQ(occurrences(log, "biometric: authentication succeeded"), 2u);
    EXPECT_EQ(occurrences(log, "SimpleFIN token found in Keychain — initialising SimplefinClient"), 1u);
    EXPECT_EQ(occurrences(log, "App locked — session state cleared"), 2u);
    EXPECT_EQ(occurrences(log, "SimpleFIN setup token updated"), 1u);
    EXPECT_EQ(occurrences(log, "Plaid credentials stored and client initialised environment=sandbox"), 1u) << log;
    // Neither the Plaid secret nor the setup token's text may reach the log.
    EXPECT_EQ(log.find("secret-from-page"), std::string::npos);
    EXPECT_EQ(log.find("aHR0cHM6Ly9"), std::string::npos);

    EXPECT_EQ(keyring_get("simplefin_token"), "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbQ==");
    EXPECT_EQ(keyring_get("plaid_client_id"), "id-from-page");
    EXPECT_EQ(keyring_get("plaid_env"), "sandbox");
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // The access URL planted earlier is gone after the new token was set.
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url'"), 0);
    pool->close();
}

TEST_F(DriverSession, AccessUrlThatCannotBeClearedKeepsTheOldSimplefinClient) {
    // The first run creates the store. A delete-aborting trigger on kv_store then guarantees that
    // clearing the planted access URL fails.
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) "
                                  "VALUES ('simplefin_access_url', 'https://old:pw@bridge.example/simplefin', 'now')"));
        ASSERT_TRUE(pool->execute("CREATE TRIGGER keep BEFORE DELETE ON kv_store "
                                  "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    auto answer =
        driver.invoke("set_simplefin_token", Json{{"setupToken", "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9uZXc="}});
    EXPECT_EQ(answer["ok"], false);
    // The error is the clearing failure with the trigger's own message carried inside it.
    EXPECT_EQ(answer.value("error", "").rfind("failed to clear simplefin_access_url: ", 0), 0u) << answer.dump();
    EXPECT_NE(answer.value("error", "").find("kept by the test"), std::string::npos) << answer.dump();
    // No client is built when clearing fails. The unlock found no token, so simplefin_client stays
    // false.
    EXPECT_EQ(session_of(driver)["simplefin_client"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("simplefin_token"),
              "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9uZXc=");  // written before the store refused
    // The success line is absent because the update never completed.
    EXPECT_EQ(occurrences(driver.stderr_text(), "SimpleFIN setup token updated"), 0u);
    // The old URL's credentials appear neither in the answer nor in the log.
    EXPECT_EQ(answer.dump().find("old:pw"), std::string::npos);
    EXPECT_EQ(driver.stderr_text().find("old:pw"), std::string::npos);
}

}  // namespace
}  // namespace tavolen::testing
