// The session commands in-process: a headless App, the real keyring of the
// private session bus, a scripted prompt, and the finance core's store
// operations replaced where a test needs them to answer a given way.

#include <gtest/gtest.h>

#include <fstream>

#include "biometric/prompt.hpp"
#include "commands/auth/auth_commands.hpp"
#include "commands/auth/reset_guard.hpp"
#include "commands/tray/tray_commands.hpp"
#include "db/pool.hpp"
#include "keychain/keychain.hpp"
#include "lib/config/paths.hpp"
#include "lib/services/core_operations.hpp"
#include "log/log.hpp"
#include "notifications/refresh.hpp"
#include "notifications/widget_snapshot.hpp"
#include "scripted_auth/scripted_authenticator.hpp"
#include "shell/headless_app.hpp"
#include "summary/summary_json.hpp"
#include "support/installation_defaults.hpp"

namespace tavolen_lib::commands::auth {
namespace {

namespace kc = keychain;
using tavolen::log::Level;

using tavolen::testing::kDefaultId;
using tavolen::testing::kDefaultSecret;

// Stands in for an open pool: a real one that is never asked for a
// connection, since the replaced operations never use it.
std::shared_ptr<tavolen::db::Pool> stand_in_pool() {
    tavolen::db::ConnectionSettings never_opened;
    never_opened.path = "/nonexistent/never-opened.db";
    return tavolen::db::Pool::create(std::move(never_opened));
}

// Steers the open hooks installed in SetUp. The error strings are checked in field order, so
// create_error wins over internal_error, and the remaining fields record what the unlocks asked
// for. It lives in the fixture, so it keeps its values across every App one test builds.
struct OpenStoreScript {
    std::string create_error;     // non-empty: create_pool fails with this SQL error text (code 26)
    std::string internal_error;   // non-empty: create_pool fails with an internal error
    std::string migration_error;  // non-empty: the migrations fail
    int pools_opened = 0;
    std::vector<std::string> plaid_environments;
    int simplefin_clients = 0;
    std::vector<std::string> keys_used;
};

class AuthCommands : public ::testing::Test {
protected:
    // The hooks capture this, so later edits to script_ still steer the next open, as
    // WrongKeyIsDbCorruptThenResetThenFreshUnlock relies on when it clears create_error.
    void SetUp() override {
        data_dir_ = *app_data_dir();
        std::filesystem::create_directories(data_dir_);
        stand_in_refresh_steps();
        ops_.close_pool = [](tavolen::db::Pool&) {};
        ops_.create_pool = [this](const tavolen::AppConfig& config)
            -> tavolen::AppResult<std::shared_ptr<tavolen::db::Pool>> {
            // The key is recorded before the answer is chosen, so failed opens are counted too.
            // FirstUnlockOfANewInstallation compares the single entry with the keychain's db_key.
            script_.keys_used.emplace_back(config.database_key.view());
            // A code-26 open failure is what the tests expect to come back with the DB_CORRUPT
            // prefix and to make reset_database permissible.
            if (!script_.create_error.empty())
                return tavolen::fail(tavolen::AppError(tavolen::db::DbError::sqlite(26, script_.create_error)));
            if (!script_.internal_error.empty())
                return tavolen::fail(tavolen::AppError::internal(script_.internal_error));
            // Only a successful open writes a file at the configured path, so an unlocked session
            // leaves a database file on disk.
            std::ofstream(config.database_path) << "store";
            ++script_.pools_opened;
            return stand_in_pool();
        };
        // Migrations succeed unless migration_error is set. Its text becomes the error that the
        // unlock then prefixes, as OpenAndMigrationFailuresKeepTheirPrefixes lists.
        ops_.run_migrations = [this](tavolen::db::Pool&) -> tavolen::Result<void, std::string> {
            if (!script_.migration_error.empty()) return tavolen::fail(script_.migration_error);
            return {};
        };
        ops_.clear_simplefin_access_url = [this](tavolen::db::Pool&, const std::string&,
                                                 const tavolen::simplefin::SimplefinClient*)
            -> tavolen::Result<void, std::string> {
            // Counted so SetCredentialsWhileLockedAndUnlocked can tell whether a token change
            // reached an open store.
            ++access_url_clears_;
            return {};
        };
        ops_.follow_simplefin_token = [](tavolen::db::Pool&, const std::string&) -> tavolen::Result<bool, std::string> {
            return false;
        };
        // Records the environment of each Plaid client built, which shows the environment that
        // seeding or a stored value chose.
        ops_.new_plaid_client = [this](const std::string&, const std::string&, const std::string& environment) {
            script_.plaid_environments.push_back(environment);
            return std::shared_ptr<tavolen::plaid::PlaidClient>(
                std::shared_ptr<int>(new int(0)), reinterpret_cast<tavolen::plaid::PlaidClient*>(&dummy_));
        };
        ops_.new_simplefin_client = [this](const std::string&) {
            ++script_.simplefin_clients;
            return std::shared_ptr<tavolen::simplefin::SimplefinClient>(
                std::shared_ptr<int>(new int(0)), reinterpret_cast<tavolen::simplefin::SimplefinClient*>(&dummy_));
        };
        // Requires TAVOLEN_TEST_SCRATCH to be set. The unlock seeds Plaid credentials from this
        // defaults file, and NoInstallationDefaultsSkipsTheSeeding deletes it.
        defaults_path_ = std::filesystem::path(std::getenv("TAVOLEN_TEST_SCRATCH")) / "installation.json";
        tavolen::testing::write_installation_defaults(defaults_path_);
    }
    // Clears the recorded open failure that reset_allowed() reports, so one test's failed unlock
    // cannot permit a reset in the next.
    void TearDown() override { clear_open_failure(); }

    // Swaps the session services before any command runs, so even the first unlock uses the
    // scripted prompt, the hooks and the shared keychain. auth_ is replaced on each call, so
    // prompts() refers to the latest App only.
    std::unique_ptr<testing::HeadlessApp> app_with(std::string_view auth_script) {
        DriverOptions options;
        options.installation_defaults = defaults_path_;
        auto headless = std::make_unique<testing::HeadlessApp>(std::move(options));
        // The script must parse; tests pass "[]" where every prompt should succeed.
        auth_ = *biometric::ScriptedAuthenticator::parse(auth_script);
        auto& services = headless->app->session_services();
        services.core_operations = ops_;
        services.refresh.steps = steps_;
        services.keychain = keychain_;
        services.authenticator.replace(auth_);
        return headless;
    }

    // Reads the flag while holding the state lock.
    bool unlocked(App& app) { return (*app.state().lock())->unlocked; }

    OpenStoreScript script_;
    // The stand-in pool cannot be queried: the refresh's store steps fail the
    // way a store without data would, each as its single warning.
    void stand_in_refresh_steps() {
        // Each failure surfaces as exactly one non-fatal warning of the refresh that follows an
        // unlock.
        steps_.capture_snapshot = [](tavolen::db::Pool&, std::string_view) -> tavolen::Result<void, std::string> {
            return tavolen::fail(std::string("Internal error: no store in this test"));
        };
        steps_.generate_weekly_summary = [](tavolen::db::Pool&, std::string_view, const std::string&)
            -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
            return tavolen::fail(std::string("Internal error: no store in this test"));
        };
        steps_.persist_summary = [](tavolen::db::Pool&, std::string_view,
                                    const tavolen::summary::WeeklySummary&) -> tavolen::Result<void, std::string> {
            return tavolen::fail(std::string("Internal error: no store in this test"));
        };
    }

    // Members not replaced in SetUp keep the core's own behaviour.
    CoreOperations ops_ = CoreOperations::bound_to_core();
    RefreshSteps steps_ = RefreshSteps::bound_to_core();
    // The one keychain of the test, handed to every App it makes.
    std::shared_ptr<kc::Keychain> keychain_ = kc::secret_service_keychain();
    std::filesystem::path data_dir_;
    std::filesystem::path defaults_path_;
    std::shared_ptr<biometric::ScriptedAuthenticator> auth_;
    int access_url_clears_ = 0;
    // Only its address is used, as what the pointers from the Plaid and SimpleFIN hooks point at.
    int dummy_ = 0;
};

// Keeps only the auth commands' own log target, so the prompt, keychain probe and refresh lines
// stay out of the ordered comparison.
std::vector<std::string> auth_messages(const tavolen::log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.events())
        if (e.target == kLogTarget) out.push_back(e.message);
    return out;
}

// With an empty keychain and defaults present, the unlock prompts, opens and migrates, seeds Plaid
// credentials from the defaults, builds one Plaid client, skips SimpleFIN, and then refreshes.
TEST_F(AuthCommands, FirstUnlockOfANewInstallation) {
    auto h = app_with("[]");
    tavolen::log::Capture capture;
    auto answer = unlock_app(*h->app);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(unlocked(*h->app));

    EXPECT_EQ(auth_messages(capture),
              (std::vector<std::string>{
                  "Opening app database", "Database opened and migrations applied",
                  "Seeding bundled Plaid credentials to Keychain (missing or unreadable after upgrade)",
                  "Plaid credentials found in Keychain — initialising PlaidClient",
                  "No SimpleFIN token in Keychain — skipping SimplefinClient init", "App unlocked successfully"}));
    // The database path is tavolen.db inside the app data directory.
    EXPECT_EQ(*capture.find("Opening app database")[0].field("db_path"), (data_dir_ / "tavolen.db").string());
    // Prompt lines first, then the keychain probe, then the unlock's own.
    auto events = capture.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].message, "biometric: dispatching LAContext.evaluatePolicy on dedicated OS thread");
    EXPECT_EQ(events[1].message, "biometric: authentication succeeded");
    EXPECT_EQ(events[2].message, "keychain probe: data-protection keychain available");
    // The refresh runs last and only warns.
    EXPECT_EQ(capture.find("balance snapshot failed (non-fatal)").size(), 1u);
    EXPECT_EQ(capture.find("generate_weekly_summary failed (non-fatal)").size(), 1u);

    EXPECT_EQ(keychain_->get("plaid_client_id"), kDefaultId);
    EXPECT_EQ(keychain_->get("plaid_secret"), kDefaultSecret);
    EXPECT_EQ(keychain_->get("plaid_env"), std::optional<std::string>("production"));
    EXPECT_EQ(script_.plaid_environments, std::vector<std::string>{"production"});
    EXPECT_EQ(script_.simplefin_clients, 0);
    // Exactly one open ran, and its key is the one kept as db_key, so the generated key was stored
    // and then used.
    EXPECT_EQ(script_.keys_used.size(), 1u);
    EXPECT_EQ(keychain_->get("db_key"), script_.keys_used[0]);
    EXPECT_FALSE(capture.find("Seeding")[0].message.empty());
    // No field of any captured event, from any target, may contain the default secret.
    for (const auto& e : capture.events())
        for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find(kDefaultSecret), std::string::npos);
}

// The second call sees the unlocked flag and returns before prompting or logging anything.
TEST_F(AuthCommands, AlreadyUnlockedAnswersTrueWithoutPrompt) {
    auto h = app_with("[]");
    ASSERT_TRUE(unlock_app(*h->app));
    const auto prompts = auth_->prompts();
    tavolen::log::Capture capture;
    auto answer = unlock_app(*h->app);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_EQ(auth_->prompts(), prompts);
    EXPECT_TRUE(capture.events().empty());
}

TEST_F(AuthCommands, PromptFailuresAreAnsweredUnchangedAndLeaveTheSessionLocked) {
    struct Case {
        const char* script;
        const char* answer;
        std::size_t prompts;
    };
    // From these cases: a first failure is followed by a second prompt whose outcome gives the
    // answer. A fail_no_error after a failure answers "Authentication failed", while a lone
    // fail_no_error answers the unknown-reason text.
    for (const Case& c : {Case{R"([{"fail":"Authentication canceled: no agent."},{"fail":"Canceled by user."}])",
                               "Canceled by user.", 2},
                          Case{R"([{"fail":"Canceled by user."}])", "Canceled by user.", 1},
                          Case{R"([{"fail":"was cancelled"},{"fail_no_error":true}])", "Authentication failed", 2},
                          Case{R"([{"fail_no_error":true}])", "authentication failed (unknown reason)", 1}}) {
        SCOPED_TRACE(c.script);
        auto h = app_with(c.script);
        auto answer = unlock_app(*h->app);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.answer);
        EXPECT_EQ(auth_->prompts(), c.prompts);
        EXPECT_FALSE(unlocked(*h->app));
        // The keychain is shared by every case, so this also checks that no earlier case stored a
        // key.
        EXPECT_EQ(keychain_->get("db_key"), std::nullopt);
    }
    // A lone failure reading "was canceled" still ends in a successful unlock on this script.
    auto h = app_with(R"([{"fail":"was canceled"}])");
    auto answer = unlock_app(*h->app);
    ASSERT_TRUE(answer);
}

TEST_F(AuthCommands, WrongKeyIsDbCorruptThenResetThenFreshUnlock) {
    auto h = app_with("[]");
    // A database and WAL that the open hook will refuse with code 26, as a store written under
    // another key would be.
    std::ofstream(data_dir_ / "tavolen.db") << "encrypted with another key";
    std::ofstream(data_dir_ / "tavolen.db-wal") << "wal";
    script_.create_error = "file is not a database";
    auto first = unlock_app(*h->app);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "DB_CORRUPT: Database error: (code: 26) file is not a database");
    EXPECT_FALSE(unlocked(*h->app));
    EXPECT_EQ(keychain_->get("plaid_env"), std::nullopt);  // step 11 never ran
    // The key generated for the failed attempt stays in the keychain until the reset.
    const auto old_key = keychain_->get("db_key");
    ASSERT_TRUE(old_key);

    tavolen::log::Capture capture;
    // Permitted because the last unlock failed with code 26.
    ASSERT_TRUE(reset_database(*h->app));
    EXPECT_FALSE(std::filesystem::exists(data_dir_ / "tavolen.db"));
    EXPECT_FALSE(std::filesystem::exists(data_dir_ / "tavolen.db-wal"));
    auto removed = capture.find("Removed database file");
    // One log line per removed file, the database first and then its WAL.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(*removed[0].field("path"), (data_dir_ / "tavolen.db").string());
    EXPECT_EQ(*removed[1].field("path"), (data_dir_ / "tavolen.db-wal").string());
    EXPECT_EQ(capture.find("Keychain db_key removed — fresh key will be generated on next unlock").size(), 1u);
    EXPECT_EQ(keychain_->get("db_key"), std::nullopt);

    script_.create_error.clear();
    ASSERT_TRUE(unlock_app(*h->app));
    EXPECT_TRUE(unlocked(*h->app));
    // The removed key is not reused: the unlock generates a new one.
    EXPECT_NE(keychain_->get("db_key"), old_key);
    // A second reset is refused again: nothing failed to open since.
    EXPECT_FALSE(reset_database(*h->app));
}

// With no recorded open failure, the reset touches neither the file nor the key, and its error
// contains the refusal text.
TEST_F(AuthCommands, ResetIsRefusedWithoutAFailedUnlock) {
    auto h = app_with("[]");
    std::ofstream(data_dir_ / "tavolen.db") << "user data";
    ASSERT_TRUE(keychain_->set("db_key", std::string(64, 'a')));
    auto refused = reset_database(*h->app);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("reset_database refused"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(data_dir_ / "tavolen.db"));
    EXPECT_EQ(keychain_->get("db_key"), std::optional<std::string>(std::string(64, 'a')));
}

// An internal open error gets the "failed to open database: " prefix. Migration errors with code
// 26 or 11 get DB_CORRUPT, and any other migration error gets "migration failed: ". Cases run in
// order on one fixture, so the false after the code-11 case shows each failure replaces the
// earlier reset offer.
TEST_F(AuthCommands, OpenAndMigrationFailuresKeepTheirPrefixes) {
    struct Case {
        std::string internal_error, migration_error, answer;
        bool reset_offered;  // only an unreadable store may be reset
    };
    for (const Case& c : {Case{"Failed to create DB directory: Permission denied (os error 13)", "",
                               "failed to open database: Internal error: Failed to create DB directory: Permission "
                               "denied (os error 13)",
                               false},
                          Case{"", "Database error: (code: 26) file is not a database",
                               "DB_CORRUPT: Database error: (code: 26) file is not a database", true},
                          Case{"", "Database error: (code: 11) database disk image is malformed",
                               "DB_CORRUPT: Database error: (code: 11) database disk image is malformed", true},
                          Case{"", "Database error: (code: 5) database is locked",
                               "migration failed: Database error: (code: 5) database is locked", false},
                          Case{"", "migration 3 was changed after it was applied",
                               "migration failed: migration 3 was changed after it was applied", false}}) {
        SCOPED_TRACE(c.answer);
        // Both fields are assigned in every case, so no case inherits the previous one's error.
        script_.internal_error = c.internal_error;
        script_.migration_error = c.migration_error;
        auto h = app_with("[]");
        auto answer = unlock_app(*h->app);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, c.answer);
        EXPECT_FALSE(unlocked(*h->app));
        EXPECT_EQ(reset_allowed(), c.reset_offered);
    }
}

// With no database file yet, leftover WAL and SHM files are deleted before the first open.
TEST_F(AuthCommands, StaleJournalIsRemovedBeforeANewStore) {
    auto h = app_with("[]");
    std::ofstream(data_dir_ / "tavolen.db-wal") << "old wal";
    std::ofstream(data_dir_ / "tavolen.db-shm") << "old shm";
    ASSERT_TRUE(unlock_app(*h->app));
    EXPECT_FALSE(std::filesystem::exists(data_dir_ / "tavolen.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(data_dir_ / "tavolen.db-shm"));
}

// The blocks share the keychain and script_. Block two starts from block one's lone client id, and
// its single environment entry is the first Plaid client of the test.
TEST_F(AuthCommands, SeedingCases) {
    {  // client id without secret: nothing written, no Plaid client
        ASSERT_TRUE(keychain_->set("plaid_client_id", "existing-id"));
        auto h = app_with("[]");
        tavolen::log::Capture capture;
        ASSERT_TRUE(unlock_app(*h->app));
        EXPECT_TRUE(capture.find("Seeding bundled").empty());
        EXPECT_EQ(capture.find("No Plaid credentials in Keychain — skipping PlaidClient init").size(), 1u);
        EXPECT_EQ(keychain_->get("plaid_client_id"), std::optional<std::string>("existing-id"));
        EXPECT_EQ(keychain_->get("plaid_secret"), std::nullopt);
        EXPECT_TRUE(script_.plaid_environments.empty());
        ASSERT_TRUE(lock_app(*h->app));
    }
    {  // id and secret but no environment: only the environment is written
        ASSERT_TRUE(keychain_->set("plaid_secret", "existing-secret"));
        // No environment stored, so the unlock has to write one.
        ASSERT_TRUE(keychain_->remove("plaid_env"));
        auto h = app_with("[]");
        ASSERT_TRUE(unlock_app(*h->app));
        EXPECT_EQ(keychain_->get("plaid_client_id"), std::optional<std::string>("existing-id"));
        EXPECT_EQ(keychain_->get("plaid_env"), std::optional<std::string>("production"));
        EXPECT_EQ(script_.plaid_environments, std::vector<std::string>{"production"});
        ASSERT_TRUE(lock_app(*h->app));
    }
    {  // a stored SimpleFIN token builds its client
        ASSERT_TRUE(keychain_->set("simplefin_token", "token"));
        auto h = app_with("[]");
        tavolen::log::Capture capture;
        ASSERT_TRUE(unlock_app(*h->app));
        EXPECT_EQ(capture.find("SimpleFIN token found in Keychain — initialising SimplefinClient").size(), 1u);
        EXPECT_EQ(script_.simplefin_clients, 1);
    }
}

// Without the defaults file there is nothing to seed, so no Plaid client is built.
TEST_F(AuthCommands, NoInstallationDefaultsSkipsTheSeeding) {
    std::filesystem::remove(defaults_path_);
    auto h = app_with("[]");
    tavolen::log::Capture capture;
    ASSERT_TRUE(unlock_app(*h->app));
    EXPECT_TRUE(capture.find("Seeding bundled").empty());
    EXPECT_EQ(capture.find("No Plaid credentials in Keychain — skipping PlaidClient init").size(), 1u);
    EXPECT_EQ(keychain_->get("plaid_client_id"), std::nullopt);
}

// Locking an already locked session still succeeds and logs. The state then holds neither a pool
// nor a Plaid client.
TEST_F(AuthCommands, LockAndIsAuthenticated) {
    auto h = app_with("[]");
    EXPECT_FALSE(*is_authenticated(*h->app));
    ASSERT_TRUE(unlock_app(*h->app));
    EXPECT_TRUE(*is_authenticated(*h->app));
    tavolen::log::Capture capture;
    ASSERT_TRUE(lock_app(*h->app));
    ASSERT_TRUE(lock_app(*h->app));
    EXPECT_EQ(capture.find("App locked — session state cleared").size(), 2u);
    EXPECT_FALSE(*is_authenticated(*h->app));
    auto state = h->app->state().lock();
    EXPECT_FALSE((*state)->db_pool);
    EXPECT_FALSE((*state)->plaid_client);
}

// Either a SimpleFIN token or a Plaid client id in the keychain counts as onboarded.
TEST_F(AuthCommands, OnboardingStatus) {
    auto h = app_with("[]");
    EXPECT_FALSE(get_onboarding_status(*h->app));
    ASSERT_TRUE(keychain_->set("simplefin_token", "t"));
    EXPECT_TRUE(get_onboarding_status(*h->app));
    ASSERT_TRUE(keychain_->remove("simplefin_token"));
    ASSERT_TRUE(keychain_->set("plaid_client_id", "id"));
    EXPECT_TRUE(get_onboarding_status(*h->app));
}

// While locked, storing credentials still writes the keychain, builds the client at once, and logs
// the environment as a field.
TEST_F(AuthCommands, SetCredentialsWhileLockedAndUnlocked) {
    auto h = app_with("[]");
    tavolen::log::Capture capture;
    ASSERT_TRUE(set_plaid_credentials(*h->app, "id", "secret", "development"));
    EXPECT_EQ(keychain_->get("plaid_env"), std::optional<std::string>("development"));
    auto stored = capture.find("Plaid credentials stored and client initialised");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(*stored[0].field("environment"), "development");
    EXPECT_TRUE((*h->app->state().lock())->plaid_client);

    // Setup tokens: base64 of https://bridge.example/claim/one and .../two.
    ASSERT_TRUE(set_simplefin_token(*h->app, "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9vbmU="));
    EXPECT_EQ(access_url_clears_, 0);  // locked: no store to clear
    EXPECT_TRUE((*h->app->state().lock())->simplefin_client);
    ASSERT_TRUE(unlock_app(*h->app));
    // Now a store is open, so the new token also clears the stored access URL, exactly once.
    ASSERT_TRUE(set_simplefin_token(*h->app, "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS90d28="));
    EXPECT_EQ(access_url_clears_, 1);
    EXPECT_EQ(keychain_->get("simplefin_token"),
              std::optional<std::string>("aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS90d28="));
    EXPECT_EQ(capture.find("SimpleFIN setup token updated").size(), 2u);
    // The token value never appears in any log field.
    for (const auto& e : capture.events())
        for (const auto& [name, value] : e.fields)
            EXPECT_EQ(value.find("aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS90d28="), std::string::npos);
}

class Refresh : public AuthCommands {};

// Every field is fixed except the status, which decides the tooltip and the widget status.
tavolen::summary::WeeklySummary summary_with(tavolen::summary::SummaryStatus status) {
    tavolen::summary::WeeklySummary s;
    s.period_start = "2026-12-14";
    s.period_end = "2026-12-20";
    s.status = status;
    s.notification_text = "A calm week.";
    s.generated_at = "2026-12-16T09:00:00Z";
    return s;
}

TEST_F(Refresh, OutputsAfterUnlockAndFailuresAsSingleWarnings) {
    auto h = app_with("[]");
    // These are the App's own steps, edited after app_with, so the refresh run by the next unlock
    // uses them.
    auto& steps = h->app->session_services().refresh.steps;
    int persisted = 0;
    steps.capture_snapshot = [](tavolen::db::Pool&, std::string_view) -> tavolen::Result<void, std::string> {
        return tavolen::fail(std::string("Database error: no accounts"));
    };
    steps.generate_weekly_summary = [](tavolen::db::Pool&, std::string_view user, const std::string&)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
        EXPECT_EQ(user, LOCAL_USER_ID);
        return summary_with(tavolen::summary::SummaryStatus::HeadsUp);
    };
    steps.persist_summary = [&](tavolen::db::Pool&, std::string_view,
                                const tavolen::summary::WeeklySummary&) -> tavolen::Result<void, std::string> {
        ++persisted;
        return {};
    };
    // The icon must exist before the unlock so the refresh has a tooltip to set.
    platform::TrayIconSpec spec;
    spec.id = "main";
    ASSERT_TRUE(h->tray->create(spec, {}));

    tavolen::log::Capture capture;
    ASSERT_TRUE(unlock_app(*h->app));
    // A HeadsUp summary sets the tooltip to "Tavolen — Heads Up" and the widget status to
    // heads_up.
    EXPECT_EQ(h->tray->tooltip("main"), std::optional<std::string>("Tavolen — Heads Up"));
    EXPECT_EQ(capture.find("balance snapshot failed (non-fatal)").size(), 1u);
    // The headless build has no app bundle, so scheduling is skipped with a log line rather than a
    // failure.
    EXPECT_EQ(capture.find("schedule_weekly_notification: skipped (no app bundle — dev build)").size(), 1u);
    EXPECT_EQ(persisted, 1);
    auto widget = tray::get_widget_snapshot(*h->app);
    ASSERT_TRUE(widget) << widget.error().message;
    EXPECT_EQ((*widget)["status"], "heads_up");

    // A failing summary leaves the previous outputs in place.
    steps.generate_weekly_summary = [](tavolen::db::Pool&, std::string_view, const std::string&)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
        return tavolen::fail(std::string("Database error: locked"));
    };
    capture.clear();
    // Called directly with another pool: the snapshot and summary fail as two warnings. Persisting
    // is not reached, so the tooltip and the count keep the first run's values.
    notifications::refresh_summary_and_notify(*h->app, stand_in_pool());
    std::vector<std::string> warnings;
    for (const auto& e : capture.events())
        if (e.level == Level::Warn) warnings.push_back(e.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"balance snapshot failed (non-fatal)",
                                                  "generate_weekly_summary failed (non-fatal)"}));
    EXPECT_EQ(h->tray->tooltip("main"), std::optional<std::string>("Tavolen — Heads Up"));
    EXPECT_EQ(persisted, 1);
}

// No icon was created, so the tray update warns once. The summary is still persisted, and that
// failure adds one more warning.
TEST_F(Refresh, MissingTrayIconIsOneWarningAndTheRestRuns) {
    auto h = app_with("[]");
    auto& steps = h->app->session_services().refresh.steps;
    int persisted = 0;
    steps.capture_snapshot = [](tavolen::db::Pool&, std::string_view) -> tavolen::Result<void, std::string> {
        return {};
    };
    steps.generate_weekly_summary = [](tavolen::db::Pool&, std::string_view, const std::string&)
        -> tavolen::Result<tavolen::summary::WeeklySummary, std::string> {
        return summary_with(tavolen::summary::SummaryStatus::Fine);
    };
    steps.persist_summary = [&](tavolen::db::Pool&, std::string_view,
                                const tavolen::summary::WeeklySummary&) -> tavolen::Result<void, std::string> {
        ++persisted;
        return tavolen::fail(std::string("Database error: disk full"));
    };
    tavolen::log::Capture capture;
    notifications::refresh_summary_and_notify(*h->app, stand_in_pool());
    EXPECT_EQ(capture.find("update_tray_status: tray icon 'main' not found").size(), 1u);
    EXPECT_EQ(capture.find("persist_summary failed (non-fatal)").size(), 1u);
    EXPECT_EQ(persisted, 1);
}

TEST_F(AuthCommands, TrayCommands) {
    auto h = app_with("[]");
    // Before any refresh there is no snapshot file, and the error names its path and the OS error.
    auto missing = tray::get_widget_snapshot(*h->app);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "widget_snapshot.json not found at " +
                                           (data_dir_ / "widget_snapshot.json").string() +
                                           ": No such file or directory (os error 2)");
    // A headless App has no main window.
    EXPECT_EQ(tray::show_main_window(*h->app).error().message, "main window not found");

    tavolen::log::Capture capture;
    ASSERT_TRUE(tray::set_autolaunch(*h->app, true));
    auto status = tray::get_autolaunch_status(*h->app);
    ASSERT_TRUE(status);
    EXPECT_TRUE(*status);
    EXPECT_EQ(*capture.find("get_autolaunch_status")[0].field("enabled"), "true");
    // Enabling writes a desktop entry under XDG_CONFIG_HOME/autostart, and the status call logs
    // the enabled field.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" /
                                        "com.tavolen.app.desktop"));
    ASSERT_TRUE(tray::set_autolaunch(*h->app, false));
    EXPECT_FALSE(*tray::get_autolaunch_status(*h->app));
}

}  // namespace
}  // namespace tavolen_lib::commands::auth
