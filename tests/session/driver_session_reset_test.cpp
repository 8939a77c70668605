// Stores an unlock cannot open, and the reset that is offered for them and
// refused for every other failure.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- unreadable stores and the reset ---------------------------------------

TEST_F(DriverSession, UnreadableStoreIsDbCorruptUntouchedThenResetAndUnlockedAfresh) {
    // Each case puts at the store path a file that the driver's own key cannot read as its store:
    // a store encrypted and migrated under a key the keyring never holds, 8192 bytes of one
    // repeated byte, and an unencrypted SQLite file. All three must be reported as DB_CORRUPT and
    // must then be resettable.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"another key",
         [](const std::filesystem::path& path) {
             // The key here is never written to the keyring, so the unlock's own freshly generated
             // key opens the file but cannot decrypt it.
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
        // Each pass starts from an empty keyring and an empty data home, so a key or store left by
        // the previous case cannot hide this one's failure.
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        std::filesystem::create_directories(store_dir());
        // The file is built before the driver starts; its bytes are kept so the failed unlock can
        // be shown to leave it exactly as it was, neither rewritten nor truncated.
        c.make(store_path());
        const std::string before = read_file(store_path());

        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        const std::string error = answer.value("error", "");
        // rfind(prefix, 0) only looks for a match starting at position 0, so it equals 0 exactly
        // when the error begins with this DB_CORRUPT tag.
        EXPECT_EQ(error.rfind("DB_CORRUPT: Database error: ", 0), 0u) << error;
        EXPECT_NE(error.find("(code: 26)"), std::string::npos) << error;
        EXPECT_NE(error.find("file is not a database"), std::string::npos) << error;
        // The whole file is compared, not its size, so any rewrite by the failed open would show.
        EXPECT_EQ(read_file(store_path()), before);
        EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
        // The locked state and the absent Plaid id show that the unlock stopped at the open,
        // before the steps that follow it.
        EXPECT_EQ(keyring_get("plaid_client_id"), std::nullopt);  // the seeding never ran
        // The failed unlock has already made and stored a key. It is kept so the reset can be
        // shown to remove it and the next unlock to make a different one.
        const auto failed_key = keyring_get("db_key");
        EXPECT_TRUE(failed_key);

        // The reset is accepted only because the last unlock in this same driver process found the
        // store unreadable. It removes the store file and the keyring's db_key.
        auto reset = driver.invoke("reset_database");
        EXPECT_EQ(reset["ok"], true) << reset.dump();
        EXPECT_FALSE(std::filesystem::exists(store_path()));
        EXPECT_EQ(keyring_get("db_key"), std::nullopt);

        // With neither file nor key left, this second unlock in the same process makes a new key
        // and a new encrypted store.
        auto fresh = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(fresh["value"], true) << fresh.dump();
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();
        // Exactly one removal line for this path and one key-removal line must appear, matching
        // the single reset.
        EXPECT_EQ(occurrences(log, "Removed database file path=" + store_path().string()), 1u) << log;
        EXPECT_EQ(occurrences(log, "Keychain db_key removed — fresh key will be generated on next unlock"), 1u);

        auto key = keyring_get("db_key");
        ASSERT_TRUE(key);
        // A new key equal to the failed one would mean the reset had not removed it.
        EXPECT_NE(key, failed_key);
        // Read without any key, the new store must answer SQLITE_NOTADB. That shows it is
        // encrypted and not the plain file of the third case left behind.
        EXPECT_EQ(plain_sqlite_read(store_path()), SQLITE_NOTADB);
        auto pool = open_store(store_path(), *key);
        ASSERT_TRUE(pool);
        // Only the plain-SQLite case had a notes table. Its absence shows that the store is a new
        // file and not the old one reopened.
        EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'notes'"), 0);
        pool->close();
    }
}

// A store whose last writer ended before a checkpoint keeps committed rows
// only in its -wal file; an unlock with the wrong key must not lose them.
TEST_F(DriverSession, WrongKeyLeavesTheStoresJournalInPlace) {
    // The driver never holds this key. Its unlock generates a key of its own, so its open of these
    // files must fail.
    const std::string owner_key(64, 'b');
    // The side directory keeps copies of the three files taken while the pool is still open.
    // Closing the last connection lets SQLite checkpoint the journal into the main file and remove
    // the -wal.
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
        // After this close the store directory holds the checkpointed files. The copies in side
        // are the only record of the uncheckpointed state.
        pool->close();
    }
    // Copying the side files back restores the crash state: a main file without the row, and a
    // -wal that holds it.
    for (const char* name : {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"})
        std::filesystem::copy_file(side / name, store_dir() / name, std::filesystem::copy_options::overwrite_existing);
    // A non-empty -wal shows the row really lives only in the journal. With an empty one the test
    // would pass even if the driver dropped the journal.
    ASSERT_GT(std::filesystem::file_size(store_dir() / "tavolen.db-wal"), 0u);

    DriverProcess driver(with_defaults());
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    // Only the DB_CORRUPT prefix is checked. The exact SQLite text for a wrong key is not part of
    // what this case is about.
    EXPECT_EQ(answer.value("error", "").rfind("DB_CORRUPT: ", 0), 0u) << answer.dump();
    EXPECT_EQ(driver.finish(), 0);
    // The main file and its -wal must still exist and be byte-identical to the crash copies. The
    // -shm is left out of the comparison.
    for (const char* name : {"tavolen.db", "tavolen.db-wal"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(store_dir() / name));
        EXPECT_TRUE(read_file(store_dir() / name) == read_file(side / name));
    }
    // Reopening with the owner's key reads the journal. A count of 1 shows the committed row
    // survived the failed unlock.
    auto pool = open_store(store_path(), owner_key);
    ASSERT_TRUE(pool);
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM kv_store WHERE key = 'note' AND value = 'in the wal'"), 1);
    pool->close();
}

// Each case makes the unlock fail for a reason other than an unreadable store. The full error text
// is compared, so the prefix ("failed to open database" or "migration failed") is fixed. The
// session must stay locked.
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
             // The second case first makes a real store through a normal unlock. It then records a
             // migration version this program does not know, so the next unlock's migration step
             // refuses the store.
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
        // arrange runs after the keyring is cleared and the data home removed, so each setup
        // starts from nothing.
        c.arrange();
        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false);
        // The error is compared whole, so any change to its wording, prefix included, fails this
        // case.
        EXPECT_EQ(answer["error"], c.error) << answer.dump();
        EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
        EXPECT_EQ(session_of(driver)["unlocked"], false);
        EXPECT_EQ(driver.finish(), 0);
        // This line is only logged after the open and the migrations both succeed. Its absence
        // shows that each failure stopped the unlock before that point.
        EXPECT_EQ(occurrences(driver.stderr_text(), "Database opened and migrations applied"), 0u);
    }
}

// Credentials set while the session is locked are written to the keyring and build their clients
// at once, without any unlock or store. Onboarding counts them straight away.
TEST_F(DriverSession, CredentialsSetWhileLockedBuildClientsAndCountForOnboarding) {
    DriverProcess driver(with_defaults());
    // With an empty keyring, and before any unlock has seeded the defaults, onboarding is
    // incomplete.
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], false);
    auto plaid =
        driver.invoke("set_plaid_credentials",
                      Json{{"clientId", "id-from-page"}, {"secret", "secret-from-page"}, {"environment", "sandbox"}});
    EXPECT_EQ(plaid["ok"], true) << plaid.dump();
    EXPECT_EQ(driver.invoke("get_onboarding_status")["value"], true);
    EXPECT_EQ(driver.invoke("set_simplefin_token", Json{{"setupToken", kSetupToken}})["ok"], true);
    // Both clients exist while unlocked stays false. The Plaid client uses the base URL from the
    // driver options, not the sandbox environment just given.
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":{"base_url":"http://127.0.0.1:9/plaid"},"simplefin_client":true})");
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(store_dir()));  // no store was opened for it
    EXPECT_EQ(keyring_get("plaid_secret"), "secret-from-page");
    EXPECT_EQ(keyring_get("simplefin_token"), kSetupToken);
}

// The files are laid out so the reset meets a removal it cannot finish. tavolen.db-shm is a
// non-empty directory, which file removal refuses with "Directory not empty".
TEST_F(DriverSession, ResetStopsAtTheFirstFileItCannotRemoveAndKeepsTheKey) {
    std::filesystem::create_directories(store_dir() / "tavolen.db-shm");
    std::ofstream(store_dir() / "tavolen.db-shm" / "inside") << "x";
    // The main file is unreadable, so the unlock fails as DB_CORRUPT, which is the one failure
    // that allows a reset.
    std::ofstream(store_path()) << std::string(8192, '\x5a');
    std::ofstream(store_dir() / "tavolen.db-wal") << "wal";
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["ok"], false);
    const auto key = keyring_get("db_key");
    ASSERT_TRUE(key);
    auto reset = driver.invoke("reset_database");
    // The main file is removed before the -shm, so it is already gone when the -shm removal fails.
    // The -wal comes after the -shm and is never tried.
    EXPECT_EQ(reset["error"], "failed to remove " + (store_dir() / "tavolen.db-shm").string() + ": Directory not empty")
        << reset.dump();
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    EXPECT_EQ(read_file(store_dir() / "tavolen.db-wal"), "wal");  // not tried after the failure
    // The key is removed only after every file, so a failure partway leaves it. A later unlock can
    // still open whatever store survives.
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_EQ(occurrences(driver.stderr_text(), "Removed database file"), 1u);
    // No key-removal line shows the reset stopped at the first error instead of going on.
    EXPECT_EQ(occurrences(driver.stderr_text(), "Keychain db_key removed"), 0u);
}

// A reset is refused in three situations: in a fresh process that never unlocked, in a process
// after a successful unlock, and in a process whose prompt failed. None of these had an open that
// found the store unreadable.
TEST_F(DriverSession, ResetIsRefusedUnlessAnUnlockFailedToOpenTheStore) {
    unlock_once(with_defaults());
    const std::string before = read_file(store_path());
    const auto key = keyring_get("db_key");
    const std::string refused = kResetRefused;

    DriverProcess fresh(with_defaults());
    EXPECT_EQ(fresh.invoke("reset_database")["error"], refused);
    EXPECT_EQ(read_file(store_path()), before);
    // ASSERT, because the second refusal only means something once this same process has really
    // unlocked.
    ASSERT_EQ(fresh.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(fresh.invoke("reset_database")["error"], refused);
    // A failed prompt does not open the way either.
    DriverProcess canceled(with_defaults({"--auth", R"([{"fail":"Canceled by user."}])"}));
    EXPECT_EQ(canceled.invoke("unlock_app", Json::object(), kUnlockWait)["ok"], false);
    EXPECT_EQ(canceled.invoke("reset_database")["error"], refused);
    EXPECT_EQ(fresh.finish(), 0);
    EXPECT_EQ(canceled.finish(), 0);
    // Nothing changed: the same key is still in the keyring and the store file is still present.
    EXPECT_EQ(keyring_get("db_key"), key);
    EXPECT_TRUE(std::filesystem::exists(store_path()));
}

// Holds a write lock over the whole file, as a second program using the
// store would: SQLite's own locks on it then fail with SQLITE_BUSY.
class StoreHeldElsewhere {
public:
    // The flock is value-initialized, so l_start and l_len are 0, which POSIX reads as from the
    // start of the file to any end. F_SETLK returns at once instead of waiting. held_ is false if
    // either the open or the lock fails.
    explicit StoreHeldElsewhere(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
    }
    // Closing the descriptor drops the process's POSIX locks on the file, so destruction releases
    // the hold.
    ~StoreHeldElsewhere() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted because each copy's destructor would close the same descriptor.
    StoreHeldElsewhere(const StoreHeldElsewhere&) = delete;
    StoreHeldElsewhere& operator=(const StoreHeldElsewhere&) = delete;
    bool held() const { return held_; }

private:
    // -1 when the open failed; the destructor checks this before closing.
    int fd_;
    // Tells the test whether the lock was really taken. A case that runs without it would test
    // nothing.
    bool held_ = false;
};

// A good store (with its widget snapshot) and an unlock that fails for a
// reason a reset cannot mend: the reset is refused and nothing changes.
TEST_F(DriverSession, ResetIsRefusedAfterFailuresThatAreNotAnUnreadableStore) {
    // Each case makes the unlock fail in a way a reset cannot repair. The reset must then be
    // refused with nothing changed.
    struct Case {
        const char* name;
        bool good_store;  // a store exists and must survive with its key
        // arrange receives the driver options, so a case can change the child's environment as
        // well as the disk before the driver starts.
        std::function<void(DriverProcess::Options&)> arrange;
        // A prefix of the expected error; the rest, such as the SQLite detail, is not compared.
        std::string error_start;
    };
    const std::vector<Case> cases{
        {"store held by another process", true, [](DriverProcess::Options&) {},
         "failed to open database: Database error: (code: 5) database is locked"},
        {"data directory is a dangling symlink", false,
         [this](DriverProcess::Options&) {
             // The store directory becomes a symlink to a path that never exists. The expected
             // error shows the driver refuses it rather than following it.
             std::filesystem::create_directories(data_home_);
             std::filesystem::create_directory_symlink(dir_ / "gone", store_dir());
         },
         "failed to open database: Internal error: Unsafe DB directory: " + store_dir().string() +
             " is a symbolic link, not a directory"},
        {"data directory of another user", false,
         [this](DriverProcess::Options&) {
             std::filesystem::create_directories(store_dir());
             // Handing a directory to another uid needs privilege. The ASSERT makes the case fail
             // loudly when the test cannot set this up.
             ASSERT_EQ(::chown(store_dir().c_str(), 65534, 65534), 0);
         },
         "failed to open database: Internal error: Unsafe DB directory: " + store_dir().string() +
             " is owned by another user (uid 65534), not by this one (uid " + std::to_string(::geteuid()) + ")"},
        {"no HOME", false,
         [](DriverProcess::Options& o) {
             // XDG_DATA_HOME is taken out of the options' environment and, along with HOME, named
             // for unsetting, so the child inherits neither.
             std::erase_if(o.env, [](const auto& kv) { return kv.first == "XDG_DATA_HOME"; });
             o.unset_env = {"XDG_DATA_HOME", "HOME"};
         },
         "failed to resolve app_data_dir: neither XDG_DATA_HOME nor HOME is set to an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        std::filesystem::remove_all(data_home_);
        // The key stays empty for cases without a store, so the later keyring check also proves
        // that no key was made.
        std::optional<std::string> key;
        std::string store_before, snapshot_before;
        if (c.good_store) {
            // The good store is made by a real unlock, so it has a key and a non-empty widget
            // snapshot to protect.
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
            // driver's open meets it.
            held.emplace(store_path());
            ASSERT_TRUE(held->held());
        }
        DriverProcess driver(std::move(o));
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["ok"], false) << answer.dump();
        EXPECT_EQ(answer.value("error", "").rfind(c.error_start, 0), 0u) << answer.dump();
        auto reset = driver.invoke("reset_database");
        EXPECT_EQ(reset["error"], kResetRefused) << reset.dump();
        EXPECT_EQ(driver.finish(), 0);
        // Released only after the driver has finished and before the test opens the store itself
        // with its key.
        held.reset();

        EXPECT_EQ(keyring_get("db_key"), key);  // no key was made for a place that cannot hold a store
        if (c.good_store) {
            // The whole file must be unchanged, not just still readable.
            EXPECT_EQ(read_file(store_path()) == store_before, true);
            EXPECT_EQ(read_file(store_dir() / "widget_snapshot.json"), snapshot_before);
            auto pool = open_store(store_path(), *key);
            ASSERT_TRUE(pool);
            pool->close();
        } else {
            EXPECT_FALSE(std::filesystem::exists(store_path()));
        }
        // No removal line in any case shows the refused reset did not touch the disk.
        EXPECT_EQ(occurrences(driver.stderr_text(), "Removed database file"), 0u);
    }
}

// A truncated store is damaged, not merely locked: it gets the reset offer,
// and the reset takes the widget snapshot of its figures along.
TEST_F(DriverSession, TruncatedStoreIsOfferedTheResetWhichRemovesItsSnapshotToo) {
    // A real unlock makes the store and its widget snapshot, which the reset is later shown to
    // remove.
    unlock_once(with_defaults());
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        // 200 rows of 512 bytes make the store span many pages, so cutting it in half removes real
        // data and not just free space.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, 'now')",
                                      "filler-" + std::to_string(i), std::string(512, 'x')));
        pool->close();
    }
    const auto size = std::filesystem::file_size(store_path());
    // Halved, then rounded down to a multiple of 4096. For example, 180,000 bytes gives 90,000,
    // then 21 × 4096 = 86,016.
    std::filesystem::resize_file(store_path(), size / 2 / 4096 * 4096);
    ASSERT_TRUE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    const auto old_key = keyring_get("db_key");

    DriverProcess driver(with_defaults());
    auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
    const std::string error = answer.value("error", "");
    EXPECT_EQ(error.rfind("DB_CORRUPT: ", 0), 0u) << answer.dump();
    // The damage must surface as SQLite's malformed-image message under the same DB_CORRUPT tag as
    // a wrong key.
    EXPECT_NE(error.find("database disk image is malformed"), std::string::npos) << error;
    auto snapshot = driver.invoke("get_widget_snapshot");
    EXPECT_EQ(snapshot["ok"], true);  // still there while locked, until the reset

    auto reset = driver.invoke("reset_database");
    EXPECT_EQ(reset["ok"], true) << reset.dump();
    EXPECT_FALSE(std::filesystem::exists(store_path()));
    // The reset removes the widget snapshot along with the store, since the snapshot's figures
    // came from it.
    EXPECT_FALSE(std::filesystem::exists(store_dir() / "widget_snapshot.json"));
    EXPECT_EQ(keyring_get("db_key"), std::nullopt);
    auto after = driver.invoke("get_widget_snapshot");
    // Once the file is gone, the snapshot query fails instead of serving stale figures.
    EXPECT_EQ(after["ok"], false) << after.dump();

    // With no key and no file left, this unlock creates a new store under a new key.
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    EXPECT_EQ(driver.finish(), 0);
    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // None of the filler rows can be in the new store.
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM kv_store WHERE key LIKE 'filler-%'"), 0);
    pool->close();
    EXPECT_NE(keyring_get("db_key"), old_key);
}

// SQLite opens a store path of up to 504 bytes; a longer one is refused
// before anything of the store (a key, an empty file) is made.
TEST_F(DriverSession, DataPathBeyondTheEnginesLimitIsRefusedBeforeAnyKeyExists) {
    // The part that store_path adds to the data home: 27 bytes for the app directory and the file
    // name.
    const std::string tail = "/com.tavolen.app/tavolen.db";
    // Lengths on either side of the limit: 504 must open and 505 must be refused.
    for (std::size_t length : {504u, 505u}) {
        SCOPED_TRACE(length);
        keyring_clear();
        const std::string base = (dir_ / "long").string();
        std::string home = base;
        // Components of "/" plus 'd's are appended until home plus tail reaches the length, each
        // capped at 200. From a 30-byte base toward 504: room 447 adds 201 (231), room 246 adds
        // 201 (432), room 45 adds "/" plus 44 (477), and 477 + 27 = 504.
        while (home.size() + tail.size() < length) {
            const std::size_t room = length - tail.size() - home.size();
            home += "/" + std::string(std::min<std::size_t>(room > 1 ? room - 1 : 1, 200), 'd');
        }
        data_home_ = home;
        // ASSERT, because a path that misses the exact length would test the wrong side of the
        // limit.
        ASSERT_EQ(store_path().string().size(), length);
        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(driver.finish(), 0);
        // At 504 the unlock succeeds and stores a key; the loop then moves on to 505.
        if (length == 504) {
            EXPECT_EQ(answer["value"], true) << answer.dump() << driver.stderr_text();
            EXPECT_TRUE(keyring_get("db_key"));
            continue;
        }
        EXPECT_EQ(answer["error"], "failed to open database: Internal error: the database path is too long: 505 "
                                   "bytes, at most 504")
            << answer.dump();
        // The refusal comes before a key or an empty store file is created.
        EXPECT_EQ(keyring_get("db_key"), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(store_path()));
    }
}

}  // namespace
}  // namespace tavolen::testing
