// The session end to end through the test driver: a real encrypted store on
// disk in a fresh data directory per case, the real Secret Service of the
// private bus, and the refresh's files as the program leaves them.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "dbus_mock.hpp"
#include "keyring_items.hpp"
#include "models/local_user.hpp"
#include "support/driver_process.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "support/fakes/test_pki.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

using tavolen_lib::testing::Bus;
using tavolen_lib::testing::DbusMock;
using tavolen_lib::testing::keyring_clear;
using tavolen_lib::testing::keyring_get;
using tavolen_lib::testing::keyring_set;
using tavolen_lib::testing::keyring_start;
using tavolen_lib::testing::keyring_stop;

// Written into the installation defaults by SetUp and expected to be seeded into the keyring at
// the first unlock.
constexpr const char* kDefaultId = "0123456789abcdef01234567";
constexpr const char* kDefaultSecret = "0123456789abcdef0123456789abcd";
// The Plaid base URL passed by with_defaults. Only its text is checked, through the session query.
constexpr const char* kPlaidUrl = "http://127.0.0.1:9/plaid";
// base64 of https://bridge.example/claim/one
constexpr const char* kSetupToken = "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9vbmU=";

// ---- files and the store ---------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
    // Reads the whole file as bytes. A missing or unreadable file gives an empty string, so
    // comparisons with expected content fail instead of throwing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Returns the permission bits along with the setuid, setgid and sticky bits, or 0 when stat fails.
// stat follows symlinks, so a link reports its target's mode.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Maps one result row through its "n" column, so every count query here names count(*) AS n. TRY
// hands back the row's error instead.
struct Count {
    std::int64_t n;
    static Result<Count, db::DbError> from_row(const db::Row& row) { return Count{TRY(row.int64("n"))}; }
};

// Builds a pool with the desktop default configuration for this path and key. A failure is
// recorded with its error text, and null is returned, so callers ASSERT on the pointer.
std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path, const std::string& key) {
    auto pool = db::create_pool(AppConfig::desktop_default(path.string(), key));
    EXPECT_TRUE(pool) << pool.error().display();
    return pool ? *pool : nullptr;
}

// Returns -1 when the query fails. No count can equal that, so the caller's EXPECT fails as well.
std::int64_t count(db::Pool& pool, const std::string& sql) {
    auto row = pool.fetch_one<Count>(sql);
    EXPECT_TRUE(row) << row.error().display();
    return row ? row->n : -1;
}

// The SQLite result of reading the schema without any key: a plain database
// answers SQLITE_OK, an encrypted one SQLITE_NOTADB.
int plain_sqlite_read(const std::filesystem::path& path) {
    // A read-only open succeeds even for an encrypted file, because SQLite reads the header
    // lazily. The error only appears at the first schema read. The handle is closed whatever open
    // returned.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// An ASSERT failure inside this void helper returns from the helper only, and the calling case
// carries on.
void write_plain_sqlite(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('plain');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// ---- the driver's log ------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
    // Splits on newlines. A last line without a newline is still returned, and a trailing newline
    // adds no empty line.
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The shell's warnings; the core's own (an empty week, say) are not counted.
std::vector<std::string> warnings_in(const std::string& log) {
    // Only lines with this level and target pass. Warnings from other targets are left out.
    std::vector<std::string> out;
    for (const auto& line : lines_of(log))
        if (line.find(" WARN tavolen_lib") != std::string::npos) out.push_back(line);
    return out;
}

// Counts lines, not matches: a text found twice on one line counts once.
std::size_t occurrences(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines_of(log))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// Empty when each text is found on a later line than the one before it;
// otherwise the first text that is missing or out of order.
std::string first_out_of_order(const std::string& log, const std::vector<std::string>& texts) {
    auto lines = lines_of(log);
    std::size_t at = 0;
    for (const auto& text : texts) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
        if (at == lines.size()) return text;
        ++at;
    }
    return "";
}

// What unlock built, as the driver's session query tells it.
Json session_of(DriverProcess& driver) { return driver.request(Json{{"query", "session"}})["value"]; }

// An unlock derives the store's key: slow under the sanitizers on a busy machine.
constexpr auto kUnlockWait = 180s;

constexpr const char* kResetRefused =
    "reset_database refused: only a database that the last unlock found unreadable (not a database its key opens, "
    "or corrupt) can be reset; nothing was changed";

// ---- the fixture -----------------------------------------------------------

class DriverSession : public ::testing::Test {
protected:
    // Creates the empty data-dirs directory used as XDG_DATA_DIRS, and writes the installation
    // defaults from the two constants. Cases that want no defaults remove this file.
    void SetUp() override {
        keyring_clear();
        std::filesystem::create_directories(dir_ / "data-dirs");
        std::ofstream(defaults_) << R"({"plaid_client_id":")" << kDefaultId << R"(","plaid_secret":")"
                                 << kDefaultSecret << R"("})";
    }
    // The keyring lives outside the temporary directory, so it is cleared after each test as well
    // as before.
    void TearDown() override { keyring_clear(); }

    // Every driver gets data and config homes inside this test's temporary directory, so no test
    // touches the real ones.
    DriverProcess::Options options(std::vector<std::string> args = {}) const {
        DriverProcess::Options o;
        // The device owner says yes unless a case scripts the prompt.
        if (std::find(args.begin(), args.end(), "--auth") == args.end()) args.insert(args.end(), {"--auth", "[]"});
        o.args = std::move(args);
        // Debug level is needed for the debug lines the log checks look for. NO_COLOR keeps colour
        // codes out of the text being searched.
        o.env = {{"XDG_DATA_HOME", data_home_.string()},
                 {"XDG_CONFIG_HOME", config_home_.string()},
                 // No system-wide desktop entry can make the driver count as installed.
                 {"XDG_DATA_DIRS", (dir_ / "data-dirs").string()},
                 {"NO_COLOR", "1"},
                 {"SPDLOG_LEVEL", "debug"}};
        return o;
    }
    // The usual driver: installation defaults and the fake Plaid address.
    DriverProcess::Options with_defaults(std::vector<std::string> more = {}) const {
        // Extra arguments come after these. An --auth among them stops options() from adding its
        // own.
        std::vector<std::string> args{"--installation-defaults", defaults_.string(), "--plaid-base-url", kPlaidUrl};
        args.insert(args.end(), more.begin(), more.end());
        return options(std::move(args));
    }

    // Both paths are derived from data_home_ on each call, so a test that reassigns data_home_
    // moves the store with it.
    std::filesystem::path store_dir() const { return data_home_ / "com.tavolen.app"; }
    std::filesystem::path store_path() const { return store_dir() / "tavolen.db"; }

    // One driver run that unlocks, then ends; its log.
    std::string unlock_once(DriverProcess::Options o) {
        DriverProcess driver(std::move(o));
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        EXPECT_EQ(answer["value"], true) << answer.dump();
        EXPECT_EQ(driver.finish(), 0);
        return driver.stderr_text();
    }

    // Returns null, with a failure recorded, when no key is stored.
    std::shared_ptr<db::Pool> open_with_keyring_key() {
        auto key = keyring_get("db_key");
        EXPECT_TRUE(key);
        return key ? open_store(store_path(), *key) : nullptr;
    }

    // Makes the driver an installed copy: a desktop entry of this data home starts it.
    void install_desktop_entry() {
        // The Exec line quotes the driver's own executable path.
        std::filesystem::create_directories(data_home_ / "applications");
        std::ofstream(data_home_ / "applications" / "com.tavolen.app.desktop")
            << "[Desktop Entry]\nType=Application\nName=Tavolen\nExec=\"" << driver_executable().string()
            << "\" %u\n";
    }

    // dir_ is declared first because the paths below are initialized from it, and members are
    // initialized in declaration order.
    TempDir dir_;
    std::filesystem::path data_home_ = dir_ / "data";
    std::filesystem::path config_home_ = dir_ / "config";
    std::filesystem::path defaults_ = dir_ / "installation.json";
};

// ---- unlock ----------------------------------------------------------------

TEST_F(DriverSession, FirstUnlockCreatesAnEncryptedStoreSeedsTheKeyringAndLogsInOrder) {
    DriverProcess driver(with_defaults());
    // Before any unlock the session is not authenticated.
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    ASSERT_EQ(answer["ok"], true) << answer.dump() << driver.stderr_text();
    EXPECT_EQ(answer["value"], true);
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], true);
    // Onboarding is complete after the unlock because the defaults file has just been seeded into
    // the keyring.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    auto session = driver.request(Json{{"query", "session"}});
    ASSERT_EQ(session["ok"], true) << session.dump();
    EXPECT_EQ(session["value"].dump(),
              R"({"unlocked":true,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();

    // The store directory must be private to its owner (0700) and the file owner read-write only
    // (0600).
    EXPECT_EQ(mode_of(store_dir()), 0700u);
    EXPECT_EQ(mode_of(store_path()), 0600u);
    // Read without a key, the store answers SQLITE_NOTADB, so it is encrypted.
    EXPECT_EQ(plain_sqlite_read(store_path()), SQLITE_NOTADB);
    auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    // The generated key must be exactly 64 lowercase hexadecimal characters.
    EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9a-f]{64}"))) << *key;
    auto pool = open_store(store_path(), *key);
    ASSERT_TRUE(pool);
    // Opening with the stored key and finding migration rows shows the key really opens the store.
    EXPECT_GT(count(*pool, "SELECT count(*) AS n FROM schema_migrations"), 0);
    pool->close();

    EXPECT_EQ(keyring_get("plaid_client_id"), kDefaultId);
    EXPECT_EQ(keyring_get("plaid_secret"), kDefaultSecret);
    // Seeding from the defaults stores the production environment.
    EXPECT_EQ(keyring_get("plaid_env"), "production");
    EXPECT_EQ(keyring_get("simplefin_token"), std::nullopt);

    // The whole unlock sequence must log in this order, from the prompt through the store, the
    // seeding and the clients to the refresh steps. An empty result means no text was missing or
    // out of place.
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
    // Neither the seeded secret nor the store key may appear anywhere in the log.
    EXPECT_EQ(log.find(kDefaultSecret), std::string::npos);
    EXPECT_EQ(log.find(*key), std::string::npos);
    EXPECT_TRUE(warnings_in(log).empty()) << log;
}

TEST_F(DriverSession, SecondRunOpensTheExistingStoreWithTheSameKey) {
    // The first run creates the store and key, and does a first refresh.
    unlock_once(with_defaults());
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    {
        auto pool = open_store(store_path(), *key);
        ASSERT_TRUE(pool);
        // A row written with the test's own pool. Finding it after the second run shows that run
        // opened this file and did not replace it.
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES ('note', 'kept', 'now')"));
        pool->close();
    }

    const std::string log = unlock_once(with_defaults());
    EXPECT_EQ(keyring_get("db_key"), key);
    // Credentials are already in the keyring, so no seeding happens, and a migrated store applies
    // no migrations again.
    EXPECT_EQ(occurrences(log, "Seeding bundled Plaid credentials"), 0u) << log;
    EXPECT_EQ(occurrences(log, "Plaid credentials found in Keychain — initialising PlaidClient"), 1u);
    EXPECT_EQ(occurrences(log, "Applied database migration"), 0u) << log;
    auto pool = open_store(store_path(), *key);
    ASSERT_TRUE(pool);
    // The row written between the runs is still there.
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'note' AND value = 'kept'"), 1);
    // The first run's refresh rows, and the second's on the same day and week.
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM balance_snapshots"), 1);
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM weekly_summaries"), 1);
    pool->close();
}

TEST_F(DriverSession, DataDirectoryThatIsNotUtf8IsUsedAtItsRealBytes) {
    // The data home contains a byte that is not valid UTF-8. The driver must create and use the
    // store at these exact bytes.
    data_home_ = dir_ / "caf\xe9";
    DriverProcess driver(with_defaults());
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true) << driver.stderr_text();
    // The snapshot is read back from the same non-UTF-8 path.
    EXPECT_EQ(driver.invoke("get_widget_snapshot")["ok"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(store_path()));
    EXPECT_TRUE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    // No directory may exist under the lossy spelling that the log uses.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "caf\xef\xbf\xbd"));
    const std::string shown = (dir_ / "caf\xef\xbf\xbd" / "com.tavolen.app" / "tavolen.db").string();
    // The log shows the path in lossy form, while the disk is used at the real bytes.
    EXPECT_EQ(occurrences(driver.stderr_text(), "Opening app database db_path=" + shown), 1u) << driver.stderr_text();
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // The refresh wrote its summary into the store at the real path.
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM weekly_summaries"), 1);
    pool->close();
}

TEST_F(DriverSession, AnUnlockedSessionAnswersTrueAgainWithoutAPrompt) {
    // Without --plaid-base-url the client is the core's own, for the stored environment.
    DriverProcess driver(options({"--installation-defaults", defaults_.string(), "--auth",
                                  R"(["ok", {"fail":"Canceled by user."}])"}));
    // The script approves the first prompt and fails a second. The second unlock succeeds, so it
    // never prompted.
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    // plaid_env was seeded as production, so the core's own client uses the production address.
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"],
              "https://production.plaid.com");
    auto again = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(again["ok"], true) << again.dump();
    EXPECT_EQ(again["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    // Only the first unlock ran the unlock sequence.
    EXPECT_EQ(occurrences(driver.stderr_text(), "App unlocked successfully"), 1u);
}

TEST_F(DriverSession, TwoUnlocksAtOnceOpenTheStoreOnceAndBothAnswerTrue) {
    DriverProcess driver(with_defaults());
    // Both requests are sent before any reply, so the two unlocks overlap.
    driver.send_line(R"({"id":"first","invoke":"unlock_app","args":{}})");
    driver.send_line(R"({"id":"second","invoke":"unlock_app","args":{}})");
    for (const char* id : {"first", "second"}) {
        // Replies are awaited by id; their order of arrival is not assumed.
        auto answer = driver.wait_reply(id, 120s);
        ASSERT_TRUE(answer) << id << driver.stderr_text();
        EXPECT_EQ((*answer)["ok"], true) << answer->dump();
        EXPECT_EQ((*answer)["value"], true) << answer->dump();
    }
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    // One open and one success line show the second unlock waited for the first instead of opening
    // the store again.
    EXPECT_EQ(occurrences(log, "Opening app database"), 1u) << log;
    EXPECT_EQ(occurrences(log, "App unlocked successfully"), 1u) << log;
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    pool->close();
}

TEST_F(DriverSession, PromptOutcomesThroughTheScriptedAuthenticator) {
    // retry_warnings is the number of "window not ready" retry lines the log must show.
    struct Case {
        const char* script;
        std::optional<std::string> error;  // none: the unlock succeeds
        std::size_t retry_warnings;
    };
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
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // A case's --auth replaces the default, which approves every prompt.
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
        // A failed prompt leaves no store file behind.
        EXPECT_EQ(std::filesystem::exists(store_path()), !c.error);
    }
}

// ---- unreadable stores and the reset ---------------------------------------

TEST_F(DriverSession, UnreadableStoreIsDbCorruptUntouchedThenResetAndUnlockedAfresh) {
    // Each case puts at the store path a file the driver's own key cannot read: a store encrypted
    // and migrated under a key the keyring never holds, 8192 bytes of one repeated byte, or an
    // unencrypted SQLite file. All three must be DB_CORRUPT and resettable.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"another key",
         [](const std::filesystem::path& path) {
             // This key is never written to the keyring, so the unlock's own new key opens the
             // file but cannot decrypt it.
             auto pool = open_store(path, std::string(64, 'a'));
             ASSERT_TRUE(pool);
             ASSERT_TRUE(db::run_migrations(*pool));
             pool->close();
         }},
        {"garbage", [](const std::filesystem::path& path) { std::ofstream(path) << std::string(8192, '\x5a'); }},
        {"plain SQLite", [](const std::filesystem::path& path) { write_plain_sqlite(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass starts from an empty keyring and data home, so a key or store from the
        // previous case cannot mask this one.
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        std::filesystem::create_directories(store_dir());
        c.make(store_path());
        // Kept so the failed unlock can be shown to leave the file byte for byte as it was.
        const std::string before = read_file(store_path());

        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        const std::string error = answer.value("error", "");
        // rfind(prefix, 0) equals 0 only when the error begins with the DB_CORRUPT tag.
        EXPECT_EQ(error.rfind("DB_CORRUPT: Database error: ", 0), 0u) << error;
        EXPECT_NE(error.find("(code: 26)"), std::string::npos) << error;
        EXPECT_NE(error.find("file is not a database"), std::string::npos) << error;
        EXPECT_EQ(read_file(store_path()), before);
        EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
        // Seeding comes after the open in the unlock, so it never ran.
        EXPECT_EQ(keyring_get("plaid_client_id"), std::nullopt);  // the seeding never ran
        // The failed unlock has already made and stored a key. It is kept so the reset can be
        // shown to remove it and the next unlock to make a different one.
        const auto failed_key = keyring_get("db_key");
        EXPECT_TRUE(failed_key);

        // Accepted because the last unlock in this process found the store unreadable. It removes
        // the file and db_key.
        auto reset = driver.invoke("reset_database");
        EXPECT_EQ(reset["ok"], true) << reset.dump();
        EXPECT_FALSE(std::filesystem::exists(store_path()));
        EXPECT_EQ(keyring_get("db_key"), std::nullopt);

        // With neither file nor key left, this unlock in the same process makes a new key and a
        // new store.
        auto fresh = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(fresh["value"], true) << fresh.dump();
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();
        // One removal line for this path and one key-removal line, matching the single reset.
        EXPECT_EQ(occurrences(log, "Removed database file path=" + store_path().string()), 1u) << log;
        EXPECT_EQ(occurrences(log, "Keychain db_key removed — fresh key will be generated on next unlock"), 1u);

        auto key = keyring_get("db_key");
        ASSERT_TRUE(key);
        EXPECT_NE(key, failed_key);
        // Read without a key, the new store answers SQLITE_NOTADB: it is encrypted and not the
        // plain file left behind.
        EXPECT_EQ(plain_sqlite_read(store_path()), SQLITE_NOTADB);
        auto pool = open_store(store_path(), *key);
        ASSERT_TRUE(pool);
        // Only the plain-SQLite case had a notes table. Its absence shows the store is new.
        EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'notes'"), 0);
        pool->close();
    }
}

// A store whose last writer ended before a checkpoint keeps committed rows
// only in its -wal file; an unlock with the wrong key must not lose them.
TEST_F(DriverSession, WrongKeyLeavesTheStoresJournalInPlace) {
    // The driver never holds this key, so its unlock, with a key of its own, fails against these
    // files.
    const std::string owner_key(64, 'b');
    // The side directory keeps copies of the files taken while the pool is still open. Closing the
    // last connection lets SQLite checkpoint the journal into the main file and remove the -wal.
    const auto side = dir_ / "side";
    std::filesystem::create_directories(side);
    std::filesystem::create_directories(store_dir());
    {
        auto pool = open_store(store_path(), owner_key);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(db::run_migrations(*pool));
        ASSERT_TRUE(
            pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES ('note', 'in the wal', 'now')"));
        // The files as a crash would leave them: committed, not checkpointed.
        for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"})
            std::filesystem::copy_file(store_dir() / name, side / name);
        pool->close();
    }
    // Copying back restores the crash state: a main file without the row, and a -wal that holds
    // it.
    for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"})
        std::filesystem::copy_file(side / name, store_dir() / name, std::filesystem::copy_options::overwrite_existing);
    // A non-empty -wal shows the row lives only in the journal. Otherwise the test would pass even
    // if the journal were dropped.
    ASSERT_GT(std::filesystem::file_size(store_dir() / "tavolen.db-wal"), 0u);

    DriverProcess driver(with_defaults());
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(answer.value("error", "").rfind("DB_CORRUPT: ", 0), 0u) << answer.dump();
    EXPECT_EQ(driver.finish(), 0);
    // The main file and its -wal must still exist and match the crash copies byte for byte. The
    // -shm is not compared.
    for (const char* name : {"tavolen.db", "tavolen.db-wal"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(store_dir() / name));
        EXPECT_TRUE(read_file(store_dir() / name) == read_file(side / name));
    }
    // The owner's key reads the journal on open. A count of 1 shows the committed row survived.
    auto pool = open_store(store_path(), owner_key);
    ASSERT_TRUE(pool);
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'note' AND value = 'in the wal'"), 1);
    pool->close();
}

// Each case makes the unlock fail for a reason other than an unreadable store. The full error is
// compared, so its prefix ("failed to open database" or "migration failed") is fixed. The session
// must stay locked.
TEST_F(DriverSession, OtherOpenAndMigrationFailuresKeepTheirPrefixesAndTheSessionLocked) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const std::vector<Case> cases{
        {"data home is a file",
         [this] { std::ofstream(data_home_) << "not a directory"; },
         "failed to open database: Internal error: Failed to create DB directory: Not a directory"},
        {"store written by a newer release",
         [this] {
             // A real store is made first. Then a migration version this program does not know is
             // recorded in it, so the next unlock's migration step refuses the store.
             unlock_once(with_defaults());
             auto pool = open_with_keyring_key();
             ASSERT_TRUE(pool);
             ASSERT_TRUE(pool->execute("INSERT INTO schema_migrations (version, description, success, checksum, "
                                       "execution_time) VALUES (29990101000001, 'future', 1, x'00', 0)"));
             pool->close();
         },
         "migration failed: migration 29990101000001 was applied to this store but is unknown to this program "
         "(was the store written by a newer release?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // Runs after the keyring is cleared and the data home removed, so each setup starts from
        // nothing.
        c.arrange();
        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"], c.error) << answer.dump();
        EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
        EXPECT_EQ(session_of(driver)["unlocked"], false);
        EXPECT_EQ(driver.finish(), 0);
        // This line is logged only after both the open and the migrations succeed. Its absence
        // shows both failures stopped the unlock before that.
        EXPECT_EQ(occurrences(driver.stderr_text(), "Database opened and migrations applied"), 0u);
    }
}

// Credentials set while locked are stored and build their clients at once, with no unlock and no
// store. Onboarding counts them straight away.
TEST_F(DriverSession, CredentialsSetWhileLockedBuildClientsAndCountForOnboarding) {
    DriverProcess driver(with_defaults());
    // The keyring is empty and no unlock has seeded the defaults yet.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    auto plaid =
        driver.invoke("set_plaid_credentials",
                      Json{{"clientId", "id-from-page"}, {"secret", "secret-from-page"}, {"environment", "sandbox"}});
    EXPECT_EQ(plaid["ok"], true) << plaid.dump();
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
    // Both clients exist while unlocked is false. The Plaid address comes from the driver options,
    // not the sandbox environment.
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":true})");
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(store_dir()));  // no store was opened for it
    EXPECT_EQ(keyring_get("plaid_secret"), "secret-from-page");
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
}

// tavolen.db-shm is made a non-empty directory, so its removal fails with "Directory not empty".
// This sets up the reset's partial failure.
TEST_F(DriverSession, ResetStopsAtTheFirstFileItCannotRemoveAndKeepsTheKey) {
    std::filesystem::create_directories(store_dir() / "tavolen.db-shm");
    std::ofstream(store_dir() / "tavolen.db-shm" / "inside") << "x";
    // The unreadable main file makes the unlock fail as DB_CORRUPT, which is what allows the
    // reset.
    std::ofstream(store_path()) << std::string(8192, '\x5a');
    std::ofstream(store_dir() / "tavolen.db-wal") << "wal";
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["ok"], false);
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    auto reset = driver.invoke("reset_database");
    // The main file goes before the -shm. The -wal, which comes after the -shm, is never tried.
    EXPECT_EQ(reset["error"], "failed to remove " + (store_dir() / "tavolen.db-shm").string() + ": Directory not empty")
        << reset.dump();
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    EXPECT_EQ(read_file(store_dir() / "tavolen.db-wal"), "wal");  // not tried after the failure
    // The key is removed only after every file, so a failure partway keeps it.
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_EQ(occurrences(driver.stderr_text(), "Removed database file"), 1u);
    EXPECT_EQ(occurrences(driver.stderr_text(), "Keychain db_key removed"), 0u);
}

// A reset is refused in a fresh process, after a successful unlock, and after a failed prompt.
// None of these is an open that found the store unreadable.
TEST_F(DriverSession, ResetIsRefusedUnlessAnUnlockFailedToOpenTheStore) {
    unlock_once(with_defaults());
    const std::string before = read_file(store_path());
    const auto key = keyring_get("db_key");
    const std::string refused = kResetRefused;

    DriverProcess fresh(with_defaults());
    EXPECT_EQ(fresh.invoke("reset_database")["error"], refused);
    EXPECT_EQ(read_file(store_path()), before);
    // ASSERT, because the next refusal only means something after this same process has unlocked.
    ASSERT_EQ(fresh.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(fresh.invoke("reset_database")["error"], refused);
    // A failed prompt does not open the way either.
    DriverProcess canceled(with_defaults({"--auth", R"([{"fail":"Canceled by user."}])"}));
    EXPECT_EQ(canceled.invoke("unlock_app", Json::object(), kUnlockWait)["ok"], false);
    EXPECT_EQ(canceled.invoke("reset_database")["error"], refused);
    EXPECT_EQ(fresh.finish(), 0);
    EXPECT_EQ(canceled.finish(), 0);
    // The key and the store are exactly as the first unlock left them.
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_TRUE(std::filesystem::exists(store_path()));
}

// Holds a write lock over the whole file, as a second program using the
// store would: SQLite's own locks on it then fail with SQLITE_BUSY.
class StoreHeldElsewhere {
public:
    // The zeroed flock has l_start and l_len 0, which POSIX reads as the whole file whatever its
    // size. F_SETLK fails at once instead of waiting. held_ is false if the open or the lock
    // fails.
    explicit StoreHeldElsewhere(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
    }
    // Closing the descriptor drops this process's locks on the file.
    ~StoreHeldElsewhere() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted because each copy would close the same descriptor.
    StoreHeldElsewhere(const StoreHeldElsewhere&) = delete;
    StoreHeldElsewhere& operator=(const StoreHeldElsewhere&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// A good store (with its widget snapshot) and an unlock that fails for a
// reason a reset cannot mend: the reset is refused and nothing changes.
TEST_F(DriverSession, ResetIsRefusedAfterFailuresThatAreNotAnUnreadableStore) {
    // Each case makes the unlock fail in a way a reset cannot repair. The reset must be refused
    // with nothing changed.
    struct Case {
        const char* name;
        bool good_store;  // a store exists and must survive with its key
        // arrange receives the options, so a case can change the child's environment as well as
        // the disk.
        std::function<void(DriverProcess::Options&)> arrange;
        std::string error_start;
    };
    // Only the held-store case has a store to protect. The others make the data location unusable,
    // so none can exist.
    const std::vector<Case> cases{
        {"store held by another process", true, [](DriverProcess::Options&) {},
         "failed to open database: Database error: (code: 5) database is locked"},
        {"data directory is a dangling symlink", false,
         [this](DriverProcess::Options&) {
             // The store directory name is taken by a symlink to a path that never exists.
             // Creating the directory then fails with "File exists".
             std::filesystem::create_directories(data_home_);
             std::filesystem::create_directory_symlink(dir_ / "gone", store_dir());
         },
         "failed to open database: Internal error: Failed to create DB directory: File exists"},
        {"no HOME", false,
         [](DriverProcess::Options& o) {
             // XDG_DATA_HOME is removed from the environment map, and it and HOME are both named
             // for unsetting, so the child sees neither.
             std::erase_if(o.env, [](const auto& kv) { return kv.first == "XDG_DATA_HOME"; });
             o.unset_env = {"XDG_DATA_HOME", "HOME"};
         },
         "failed to resolve app_data_dir: neither XDG_DATA_HOME nor HOME is set to an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // Stays empty for cases without a store, so the keyring check also proves no key was
        // created.
        std::optional<std::string> key;
        std::string store_before, snapshot_before;
        if (c.good_store) {
            // A real unlock gives the store a key and a non-empty widget snapshot.
            unlock_once(with_defaults());
            key = keyring_get("db_key");
            ASSERT_TRUE(key);
            store_before = read_file(store_path());
            snapshot_before = read_file(store_dir() / "widget_snapshot.json");
            ASSERT_FALSE(snapshot_before.empty());
        }
        auto o = with_defaults();
        c.arrange(o);
        std::optional<StoreHeldElsewhere> held;
        if (c.good_store) {
            // The lock is taken after the store exists and before the driver starts, so the
            // driver's open meets it. The ASSERT guards against a case run without the lock.
            held.emplace(store_path());
            ASSERT_TRUE(held->held());
        }
        DriverProcess driver(std::move(o));
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        // Prefix check: the SQLite detail after it is not compared.
        EXPECT_EQ(answer.value("error", "").rfind(c.error_start, 0), 0u) << answer.dump();
        auto reset = driver.invoke("reset_database");
        EXPECT_EQ(reset["error"], kResetRefused) << reset.dump();
        EXPECT_EQ(driver.finish(), 0);
        // Released after the driver finished and before the test opens the store itself.
        held.reset();

        EXPECT_EQ(keyring_get("db_key"), key);  // no key was made for a place that cannot hold a store
        if (c.good_store) {
            // The whole file must be unchanged, not just readable.
            EXPECT_EQ(read_file(store_path()) == store_before, true);
            EXPECT_EQ(read_file(store_dir() / "widget_snapshot.json"), snapshot_before);
            auto pool = open_store(store_path(), *key);
            ASSERT_TRUE(pool);
            pool->close();
        } else {
            EXPECT_FALSE(std::filesystem::exists(store_path()));
        }
        // No removal line: the refused reset touched nothing on disk.
        EXPECT_EQ(occurrences(driver.stderr_text(), "Removed database file"), 0u);
    }
}

// A truncated store is damaged, not merely locked: it gets the reset offer,
// and the reset takes the widget snapshot of its figures along.
TEST_F(DriverSession, TruncatedStoreIsOfferedTheResetWhichRemovesItsSnapshotToo) {
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        // 200 rows of 512 bytes spread the store over many pages, so halving it cuts into real
        // data.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, 'now')",
                                      "filler-" + std::to_string(i), std::string(512, 'x')));
        pool->close();
    }
    const auto size = std::filesystem::file_size(store_path());
    // Halved, then rounded down to a multiple of 4096. For example, 180,000 bytes becomes 90,000,
    // then 21 × 4096 = 86,016.
    std::filesystem::resize_file(store_path(), size / 2 / 4096 * 4096);
    ASSERT_TRUE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    const auto old_key = keyring_get("db_key");

    DriverProcess driver(with_defaults());
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.rfind("DB_CORRUPT: ", 0), 0u) << answer.dump();
    // Truncation surfaces as SQLite's malformed-image message under the same DB_CORRUPT tag.
    EXPECT_NE(error.find("database disk image is malformed"), std::string::npos) << error;
    auto snapshot = driver.invoke("get_widget_snapshot");
    EXPECT_EQ(snapshot["ok"], true);  // still there while locked, until the reset

    auto reset = driver.invoke("reset_database");
    EXPECT_EQ(reset["ok"], true) << reset.dump();
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    // The reset removes the widget snapshot along with the store.
    EXPECT_FALSE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    EXPECT_EQ(keyring_get("db_key"), std::nullopt);
    auto after = driver.invoke("get_widget_snapshot");
    // With the file gone, the snapshot query fails instead of serving the old figures.
    EXPECT_EQ(after["ok"], false) << after.dump();

    // No key and no file remain, so this unlock creates a new store under a new key.
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM kv_store WHERE key LIKE 'filler-%'"), 0);
    pool->close();
    EXPECT_NE(keyring_get("db_key"), old_key);
}

// SQLite opens a store path of up to 504 bytes; a longer one is refused
// before anything of the store (a key, an empty file) is made.
TEST_F(DriverSession, DataPathBeyondTheEnginesLimitIsRefusedBeforeAnyKeyExists) {
    // The 27 bytes that store_path appends to the data home.
    const std::string tail = "/com.tavolen.app/tavolen.db";
    // One length at the limit, which must open, and one just past it, which must be refused.
    for (std::size_t length : {504u, 505u}) {
        SCOPED_TRACE(length);
        keyring_clear();
        const std::string base = (dir_ / "long").string();
        std::string home = base;
        // "/"-led runs of 'd', capped at 200, are appended until home plus tail reaches the
        // length. From a 30-byte base to 504: room 447 adds 201, room 246 adds 201, and room 45
        // adds "/" plus 44, giving 477 + 27 = 504.
        while (home.size() + tail.size() < length) {
            const std::size_t room = length - tail.size() - home.size();
            home += "/" + std::string(std::min<std::size_t>(room > 1 ? room - 1 : 1, 200), 'd');
        }
        data_home_ = home;
        // ASSERT, because a wrong length would test the wrong side of the limit.
        ASSERT_EQ(store_path().string().size(), length);
        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(driver.finish(), 0);
        if (length == 504) {
            EXPECT_EQ(answer["value"], true) << answer.dump() << driver.stderr_text();
            EXPECT_TRUE(keyring_get("db_key"));
            continue;
        }
        EXPECT_EQ(answer["error"], "failed to open database: Internal error: the database path is too long: 505 "
                                   "bytes, at most 504")
            << answer.dump();
        // The refusal comes before any key or empty store file is created.
        EXPECT_EQ(keyring_get("db_key"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(store_path()));
    }
}

// ---- the session against locks and a keyring that restarts ------------------

TEST_F(DriverSession, LockThatArrivesDuringAnUnlockWins) {
    // The script approves the prompt only after 5000 ms, leaving time for a lock to arrive while
    // the unlock waits.
    DriverProcess driver(with_defaults({"--auth", R"([{"ok":true,"delay_ms":5000}])"}));
    driver.send_line(R"({"id":"unlock","invoke":"unlock_app","args":{}})");
    // The lock arrives while the unlock waits for its prompt.
    for (int i = 0; i < 600 && driver.stderr_text().find("biometric: dispatching") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    // The dispatch line is polled for up to 600 × 50 ms = 30 s. Asserting on it ensures the lock
    // really arrives mid-prompt and not before the unlock started.
    ASSERT_NE(driver.stderr_text().find("biometric: dispatching"), std::string::npos) << driver.stderr_text();
    auto lock = driver.invoke("lock_app");
    EXPECT_EQ(lock["ok"], true) << lock.dump();
    // The unlock replies once the delayed prompt completes, and must report that it was abandoned.
    auto unlock = driver.wait_reply("unlock", kUnlockWait);
    ASSERT_TRUE(unlock);
    EXPECT_EQ((*unlock)["ok"], false) << unlock->dump();
    EXPECT_EQ((*unlock)["error"], "unlock abandoned: the app was locked while it was unlocking");
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    // Neither client was kept from the abandoned unlock.
    EXPECT_EQ(session_of(driver).dump(), R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");

    // The next unlock opens the same store with the key the abandoned one made.
    const auto key = keyring_get("db_key");
    // The abandoned unlock had already stored a key. The next unlock must reuse it, so the store
    // it may have made stays openable.
    ASSERT_TRUE(key);
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_EQ(occurrences(driver.stderr_text(), "App unlocked successfully"), 1u) << driver.stderr_text();
}

// Brings the keyring back whatever a case did to it.
struct KeyringRunning {
    // Restarts the keyring on destruction if a case stopped it and did not start it again. A
    // failed ASSERT in between then still leaves the keyring running for later tests.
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
    // Stopped and started while the driver keeps running, so its next keyring use must reach the
    // new instance.
    keyring.stop();
    keyring.start();

    // The write must reach the restarted keyring.
    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(token["ok"], true) << token.dump() << driver.stderr_text();
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    ASSERT_EQ(driver.invoke("lock_app")["ok"], true);
    // Locking and unlocking again reads db_key and the new token back from the restarted keyring.
    auto again = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    EXPECT_EQ(again["value"], true) << again.dump();
    EXPECT_EQ(session_of(driver)["simplefin_client"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("db_key"), key);  // read back, not replaced
}

TEST_F(DriverSession, ProbeThatFailedIsRunAgainAtTheNextKeyringUse) {
    KeyringRunning keyring;
    // The keyring is down before the driver starts, so its first probe fails.
    keyring.stop();
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    auto refused = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(refused["ok"], false) << refused.dump();
    // The refused write names the keyring write failure.
    EXPECT_NE(refused.value("error", "").find("Keychain write failed: "), std::string::npos) << refused.dump();

    // Started again without restarting the driver. The next use must probe again instead of
    // keeping the failed result.
    keyring.start();
    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}});
    EXPECT_EQ(token["ok"], true) << token.dump() << driver.stderr_text();
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    EXPECT_TRUE(keyring_get("db_key"));
    const std::string log = driver.stderr_text();
    // At least one failed probe and exactly one success: the probe was retried after the keyring
    // returned, and not again once it had succeeded.
    EXPECT_GE(occurrences(log, "keychain probe: data-protection write failed"), 1u) << log;
    EXPECT_EQ(occurrences(log, "keychain probe: data-protection keychain available"), 1u) << log;
}

// ---- credentials that cannot work ------------------------------------------

TEST_F(DriverSession, CredentialsThatCannotWorkAreRefusedAndTheKeyringKeptAsItWas) {
    // Values already stored. Every refused call below must leave them exactly as they are.
    keyring_set("plaid_client_id", "kept-id");
    keyring_set("plaid_secret", "kept-secret");
    keyring_set("plaid_env", "sandbox");
    keyring_set("simplefin_token", kSetupToken);
    DriverProcess driver(with_defaults());
    struct PlaidCase {
        const char* id;
        const char* secret;
        const char* environment;
        std::string error;
    };
    // The environment must be one of three lower-case words, matched exactly: no other case, no
    // abbreviation, no empty value and no surrounding space.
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
    // Tokens refused before anything is stored: bad base64 symbols, a length without padding,
    // claim URLs that are not https, and an empty token.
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
        // Prefix check, since the error may carry more detail after it.
        EXPECT_EQ(answer.value("error", "").rfind(error, 0), 0u) << answer.dump();
    }
    // No client was built from any refused input.
    EXPECT_EQ(session_of(driver).dump(), R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("plaid_client_id"), "kept-id");
    EXPECT_EQ(keyring_get("plaid_secret"), "kept-secret");
    EXPECT_EQ(keyring_get("plaid_env"), "sandbox");
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
    // The file URL's path from a refused token must not be echoed into the log.
    EXPECT_EQ(driver.stderr_text().find("etc/passwd"), std::string::npos);
}

// ---- credentials -----------------------------------------------------------

TEST_F(DriverSession, SeedingFollowsTheInstallationSettingsAndNeverOverwrites) {
    struct Case {
        const char* name;
        // No value means no settings file is written for the case.
        std::optional<std::string> settings;  // none: no settings file
        bool stored_already;
        const char* expected_line;
        // The Plaid client id expected in the keyring after the unlock. No value means no client
        // is built.
        std::optional<std::string> expected_id;
    };
    // In every case here nothing is seeded: there is no file, the file is invalid or not JSON, or
    // credentials were already stored, and these are kept as they are.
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
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // Removes the defaults SetUp wrote, so the case alone decides whether a file exists.
        std::filesystem::remove(defaults_);
        if (c.settings) std::ofstream(defaults_) << *c.settings;
        if (c.stored_already) {
            keyring_set("plaid_client_id", "user-chosen-id");
            keyring_set("plaid_secret", "user-chosen-secret");
            keyring_set("plaid_env", "sandbox");
        }
        DriverProcess driver(with_defaults());
        // Before the unlock, onboarding is complete only when the keyring already holds
        // credentials.
        EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], c.stored_already);
        ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
        auto session = session_of(driver);
        EXPECT_EQ(session["plaid_client"].is_null(), !c.expected_id) << session.dump();
        EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], c.expected_id.has_value());
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();

        EXPECT_EQ(occurrences(log, c.expected_line), 1u) << log;
        EXPECT_EQ(occurrences(log, "Seeding bundled Plaid credentials"), 0u) << log;
        EXPECT_EQ(keyring_get("plaid_client_id"), c.expected_id);
        // Even where nothing was seeded, the keyring's plaid_env ends as production.
        EXPECT_EQ(keyring_get("plaid_env"), c.stored_already ? "sandbox" : "production");
        if (c.stored_already) {
            EXPECT_EQ(keyring_get("plaid_secret"), "user-chosen-secret");
        }
        // A settings file that exists but is not used for seeding gives exactly one warning. An
        // absent file, or credentials already stored, give none.
        const bool invalid = c.settings && !c.stored_already;
        auto warnings = warnings_in(log);
        ASSERT_EQ(warnings.size(), invalid ? 1u : 0u) << log;
        if (invalid) {
            EXPECT_NE(warnings[0].find("installation settings ignored error=installation settings " +
                                       defaults_.string()),
                      std::string::npos)
                << warnings[0];
            // The rejected client id is not echoed in the warning.
            EXPECT_EQ(warnings[0].find("XYZ"), std::string::npos) << warnings[0];
        }
    }
}

TEST_F(DriverSession, LockOnboardingAndCredentialCommands) {
    // Without defaults nothing is seeded, so no Plaid client exists until credentials are set.
    std::filesystem::remove(defaults_);
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        // An old access URL that setting a new SimpleFIN token must clear from the store.
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) "
                                  "VALUES ('simplefin_access_url', 'https://old:pw@bridge.example/simplefin', 'now')"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    // Unlocking alone does not complete onboarding while no credentials are stored.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);

    auto token = driver.invoke("set_simplefin_token", Json{{"setupToken", "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbQ=="}});
    EXPECT_EQ(token["ok"], true) << token.dump();
    // A successful set answers with a null value.
    EXPECT_EQ(token["value"], nullptr);
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(session_of(driver)["simplefin_client"], true);

    auto plaid =
        driver.invoke("set_plaid_credentials",
                      Json{{"clientId", "id-from-page"}, {"secret", "secret-from-page"}, {"environment", "sandbox"}});
    EXPECT_EQ(plaid["ok"], true) << plaid.dump();
    // The Plaid client takes the address from the driver option, not from the sandbox environment.
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"], kPlaidUrl);

    auto lock = driver.invoke("lock_app");
    EXPECT_EQ(lock["ok"], true);
    EXPECT_EQ(lock["value"], nullptr);
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    // Locking drops both clients along with the unlocked state.
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.invoke("lock_app")["ok"], true);  // locking a locked session
    // Onboarding reads the keyring, so it stays complete while locked.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    // A new unlock prompts again and builds both clients from the keyring.
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":true,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":true})");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    // Two prompts, one for each unlock.
    EXPECT_EQ(occurrences(log, "biometric: authentication succeeded"), 2u);
    EXPECT_EQ(occurrences(log, "SimpleFIN token found in Keychain — initialising SimplefinClient"), 1u);
    // Two lock lines, the second from locking an already locked session.
    EXPECT_EQ(occurrences(log, "App locked — session state cleared"), 2u);
    EXPECT_EQ(occurrences(log, "SimpleFIN setup token updated"), 1u);
    EXPECT_EQ(occurrences(log, "Plaid credentials stored and client initialised environment=sandbox"), 1u) << log;
    // Neither the secret nor the start of the token may appear in the log.
    EXPECT_EQ(log.find("secret-from-page"), std::string::npos);
    EXPECT_EQ(log.find("aHR0cHM6Ly9"), std::string::npos);

    EXPECT_EQ(keyring_get("simplefin_token"), "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbQ==");
    EXPECT_EQ(keyring_get("plaid_client_id"), "id-from-page");
    EXPECT_EQ(keyring_get("plaid_env"), "sandbox");
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // Setting the token removed the stored access URL.
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'simplefin_access_url'"), 0);
    pool->close();
}

TEST_F(DriverSession, AccessUrlThatCannotBeClearedKeepsTheOldSimplefinClient) {
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) "
                                  "VALUES ('simplefin_access_url', 'https://old:pw@bridge.example/simplefin', 'now')"));
        // The trigger aborts every delete from kv_store, so clearing the old access URL fails.
        ASSERT_TRUE(pool->execute("CREATE TRIGGER keep BEFORE DELETE ON kv_store "
                                  "BEGIN SELECT RAISE(ABORT, 'kept by the test'); END"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    auto answer =
        driver.invoke("set_simplefin_token", Json{{"setupToken", "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9uZXc="}});
    // The failed clear makes the whole set fail, and no new client is built.
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer.value("error", "").rfind("failed to clear simplefin_access_url: ", 0), 0u) << answer.dump();
    EXPECT_NE(answer.value("error", "").find("kept by the test"), std::string::npos) << answer.dump();
    EXPECT_EQ(session_of(driver)["simplefin_client"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_EQ(keyring_get("simplefin_token"),
              "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9uZXc=");  // written before the store refused
    // The success line is only logged after the clear, so it is absent.
    EXPECT_EQ(occurrences(driver.stderr_text(), "SimpleFIN setup token updated"), 0u);
    // The old URL's user and password appear in neither the answer nor the log.
    EXPECT_EQ(answer.dump().find("old:pw"), std::string::npos);
    EXPECT_EQ(driver.stderr_text().find("old:pw"), std::string::npos);
}

// ---- the refresh after unlock ----------------------------------------------

TEST_F(DriverSession, RefreshWritesTheWidgetTooltipNotificationTimerAndHistory) {
    // A mock user service manager on the bus receives the timer calls counted below.
    auto systemd = tavolen_lib::testing::start_user_manager();
    // The entry makes the driver count as installed, so the weekly timer is installed and not
    // skipped.
    install_desktop_entry();
    DriverProcess driver(with_defaults());
    // Before any unlock the snapshot file does not exist, and the error names its path.
    auto before = driver.invoke("get_widget_snapshot");
    EXPECT_EQ(before["ok"], false);
    EXPECT_EQ(before.value("error", "").rfind("widget_snapshot.json not found at " +
                                                  (store_dir() / "widget_snapshot.json").string() + ": ",
                                              0),
              0u)
        << before.dump();
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    auto snapshot = driver.invoke("get_widget_snapshot");
    ASSERT_EQ(snapshot["ok"], true) << snapshot.dump();
    // The tooltip shows the fine status after the refresh.
    EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen — Fine ✓");
    ASSERT_EQ(driver.invoke("lock_app")["ok"], true);
    EXPECT_EQ(driver.invoke("get_widget_snapshot")["value"], snapshot["value"]);  // readable while locked
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    EXPECT_TRUE(warnings_in(log).empty()) << log;
    EXPECT_EQ(occurrences(log, "Monday 8am notification scheduled id=tavolen-weekly weekday=2 hour=8"), 1u) << log;

    const auto widget = store_dir() / "widget_snapshot.json";
    // The snapshot is private to its owner.
    EXPECT_EQ(mode_of(widget), 0600u);
    const std::string text = read_file(widget);
    auto parsed = Json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed.dump(), text);  // compact, in field order
    EXPECT_EQ(parsed, snapshot["value"]);

    auto request = Json::parse(read_file(store_dir() / "weekly_notification.json"), nullptr, false);
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request["identifier"], "tavolen-weekly");
    EXPECT_EQ(request["title"], "Tavolen Weekly Summary");
    // The notification body is the snapshot's notification_text.
    EXPECT_EQ(request["body"], parsed["notification_text"]);
    const auto units = config_home_ / "systemd" / "user";
    // The timer fires Mondays at 08:00, and the service runs the driver with the notification
    // flag.
    EXPECT_NE(read_file(units / "tavolen-weekly.timer").find("OnCalendar=Mon *-*-* 08:00:00\n"), std::string::npos);
    const std::string service = read_file(units / "tavolen-weekly.service");
    EXPECT_NE(service.find(driver_executable().string()), std::string::npos) << service;
    EXPECT_NE(service.find("--show-weekly-notification"), std::string::npos) << service;
    // One Reload and one StartUnit: the refresh installed and started the timer once.
    EXPECT_EQ(systemd->calls("Reload").size(), 1u);
    EXPECT_EQ(systemd->calls("StartUnit").size(), 1u);

    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // One summary row for the local user and the snapshot's period start.
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM weekly_summaries WHERE user_id = '" +
                               std::string(LOCAL_USER_ID) + "' AND period_start = '" +
                               parsed["period_start"].get<std::string>() + "'"),
              1);
    EXPECT_EQ(count(*pool, "SELECT count(*) AS n FROM balance_snapshots"), 1);
    pool->close();
}

TEST_F(DriverSession, RefreshReplacesPlantedSymlinksInsteadOfWritingThroughThem) {
    auto systemd = tavolen_lib::testing::start_user_manager();
    install_desktop_entry();
    unlock_once(with_defaults());
    // After the first refresh, each output file is replaced by a symlink to a file outside the
    // store directory.
    for (const char* name : {"widget_snapshot.json", "weekly_notification.json"}) {
        const auto outside = dir_ / (std::string("outside-") + name);
        std::ofstream(outside) << "keep me";
        std::filesystem::remove(store_dir() / name);
        std::filesystem::create_symlink(outside, store_dir() / name);
    }
    // The second refresh must write both files again.
    unlock_once(with_defaults());
    for (const char* name : {"widget_snapshot.json", "weekly_notification.json"}) {
        SCOPED_TRACE(name);
        // The target outside is untouched.
        EXPECT_EQ(read_file(dir_ / (std::string("outside-") + name)), "keep me");
        // symlink_status does not follow links, so a regular file means the link itself was
        // replaced.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store_dir() / name)));
        EXPECT_EQ(mode_of(store_dir() / name), 0600u);
        EXPECT_TRUE(Json::parse(read_file(store_dir() / name), nullptr, false).is_object());
    }
}

TEST_F(DriverSession, EachRefreshFailureIsItsOneWarningAndTheUnlockStillSucceeds) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // after a first unlock
        std::string warning;
        std::string error_part;
    };
    // Makes an arrange step that adds a trigger refusing inserts into the given table. It opens
    // the store with the keyring key, so it only works after the first unlock.
    const auto trigger = [this](const char* table) {
        return [this, table] {
            auto pool = open_with_keyring_key();
            ASSERT_TRUE(pool);
            ASSERT_TRUE(pool->execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
            pool->close();
        };
    };
    const std::vector<Case> cases{
        {"widget path is a directory",
         [this] {
             // A directory in place of the file makes the snapshot write fail.
             std::filesystem::remove(store_dir() / "widget_snapshot.json");
             std::filesystem::create_directory(store_dir() / "widget_snapshot.json");
         },
         "widget snapshot write failed (non-fatal)", "failed to write widget_snapshot.json: "},
        {"snapshot refused", trigger("balance_snapshots"), "balance snapshot failed (non-fatal)",
         "refused by the test"},
        {"history refused", trigger("weekly_summaries"), "persist_summary failed (non-fatal)", "refused by the test"},
        {"no user manager", [this] { install_desktop_entry(); },
         "schedule_weekly_notification: failed to install the timer", "Reload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // The config home is removed too, so no autostart entry or timer unit from the previous
        // case carries over.
        std::filesystem::remove_all(config_home_);
        // The first unlock creates the store and files that the arrange step then damages.
        unlock_once(with_defaults());
        c.arrange();

        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        // Refresh failures are non-fatal: the unlock still answers true.
        EXPECT_EQ(answer["value"], true) << answer.dump();
        EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen — Fine ✓");
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();
        auto warnings = warnings_in(log);
        // Exactly one warning: the failing step reports once and causes no others.
        ASSERT_EQ(warnings.size(), 1u) << log;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.error_part), std::string::npos) << warnings[0];
        // The steps after the failing one still ran.
        EXPECT_EQ(first_out_of_order(log, {"App unlocked successfully", "update_tray_status: tooltip updated"}), "")
            << log;
    }
}

TEST_F(DriverSession, FailedSummaryLeavesTheEarlierWidgetInPlace) {
    unlock_once(with_defaults());
    const auto widget = store_dir() / "widget_snapshot.json";
    const std::string earlier = read_file(widget);
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        // Renaming the transactions table makes the weekly summary fail.
        ASSERT_TRUE(pool->execute("ALTER TABLE transactions RENAME TO transactions_elsewhere"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    // Without a summary the tooltip is just the app name, with no status.
    EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    auto warnings = warnings_in(log);
    ASSERT_FALSE(warnings.empty()) << log;
    // The summary failure is the last warning.
    EXPECT_NE(warnings.back().find("generate_weekly_summary failed (non-fatal)"), std::string::npos) << log;
    EXPECT_EQ(occurrences(log, "widget_snapshot.json written"), 0u);
    // The snapshot from the first run is left as it was, not overwritten or removed.
    EXPECT_EQ(read_file(widget), earlier);
}

// ---- launch at login -------------------------------------------------------

TEST_F(DriverSession, AutolaunchTogglesTheAutostartEntry) {
    // No installation defaults are needed: autolaunch works without an unlock.
    DriverProcess driver(options());
    const auto entry = config_home_ / "autostart" / "com.tavolen.app.desktop";
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], false);
    // Enabling writes an entry under the config home's autostart directory. The status reads its
    // presence.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", true}})["ok"], true);
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], true);
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("Exec=\"" + driver_executable().string() + "\"\n"), std::string::npos) << text;
    // Enabling again must also succeed. The log counts two updates for the two enabling calls.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", true}})["ok"], true);
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", false}})["ok"], true);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], false);
    // Disabling when the entry is already gone must also succeed.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", false}})["ok"], true);
    // A string where a boolean is expected is refused.
    auto bad = driver.invoke("set_autolaunch", Json{{"enabled", "yes"}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    EXPECT_EQ(occurrences(log, "set_autolaunch: autolaunch updated enabled=true"), 2u) << log;
    EXPECT_EQ(occurrences(log, "get_autolaunch_status enabled=true"), 1u) << log;
}

// ---- driver start-up -------------------------------------------------------

TEST_F(DriverSession, UnreadableCaFileStopsTheDriverAtStart) {
    // A CA path that does not exist, and the temporary directory itself: neither can be read as a
    // file.
    for (const auto& file : {dir_ / "missing.pem", dir_.path()}) {
        SCOPED_TRACE(file.string());
        DriverProcess driver(options({"--plaid-base-url", "https://127.0.0.1:9", "--plaid-ca-file", file.string()}));
        // The driver stops at start-up with 101 before serving any request.
        EXPECT_EQ(driver.finish(), 101);
        EXPECT_NE(driver.stderr_text().find("cannot read --plaid-ca-file " + file.string() + ": "),
                  std::string::npos)
            << driver.stderr_text();
    }
}

TEST_F(DriverSession, ReadableCaFileIsAcceptedAndTheHttpsAddressReachesThePlaidClient) {
    const auto ca = dir_ / "ca.pem";
    // The shared test CA's certificate, written as a PEM file.
    std::ofstream(ca) << TestPki::shared().ca_pem;
    DriverProcess driver(options({"--installation-defaults", defaults_.string(), "--plaid-base-url",
                                  "https://127.0.0.1:9443", "--plaid-ca-file", ca.string()}));
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true) << driver.stderr_text();
    // The https address given on the command line reaches the Plaid client unchanged.
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"], "https://127.0.0.1:9443");
    EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverSession, UnknownQueryNamesTheKnownOnes) {
    DriverProcess driver(options());
    auto answer = driver.request(Json{{"query", "nothing"}});
    // The error lists each query name the driver accepts.
    EXPECT_EQ(answer["error"], "unknown query: expected ui, session, plugins, commands, opened_urls or idle");
    // A bad query leaves the locked session with no clients.
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
