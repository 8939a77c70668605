/*
 * Tests the migration runner on real store files. The embedded migrations must match the source
 * `.sql` files byte for byte. A fresh store gets every migration, and a rerun changes nothing. A
 * store built from only a prefix of the list (`first(n)`) is brought up to date with its rows
 * backfilled. A ledger that names an unknown, failed or altered migration is refused without
 * touching the file. `MigrateTest` opens a new store in a temporary folder for each test.
 * `expect_refused_unchanged` compares the whole file before and after a refused run, using
 * `close_and_read` so the write-ahead journal is folded in first. The `ledger`, `count` and
 * `user_tables` helpers read back through the pool and record failures as non-fatal expectations.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "db/migrate.hpp"
#include "models/local_user.hpp"
#include "support/file_bytes.hpp"
#include "support/test_store.hpp"

#ifndef TAVOLEN_MIGRATIONS_DIR
#error "TAVOLEN_MIGRATIONS_DIR must name the source migrations folder"
#endif

namespace tavolen::db {
namespace {

using testing::TempDir;

// Copied into a `std::string` so `EXPECT_EQ` compares it with text read from rows by value.
const std::string kLocalUser{LOCAL_USER_ID};

// Expected versions in ascending order, one per embedded migration. Tests index it by position and
// use its size as the full migration count, so a new migration must be appended here.
const std::vector<std::int64_t> kVersions = {20260316000001, 20260317000001, 20260317000002, 20260317000003,
                                             20260317000004, 20260317000005, 20260318000001, 20260318000002,
                                             20260319000001, 20260319000002, 20260328000001, 20261216000001,
                                             20261217000001};

// Mirrors one `schema_migrations` row. The defaulted `==` compares every field, including
// `execution_time` and `installed_on`, so comparing two ledgers catches a rerun that rewrote any
// row.
struct LedgerEntry {
    std::int64_t version;
    std::string description;
    bool success;
    Blob checksum;
    std::int64_t execution_time;
    std::string installed_on;

    // Each `TRY` hands back the first failed column read as the error, so a missing or mistyped
    // column fails the whole fetch instead of yielding a partial entry.
    static Result<LedgerEntry, DbError> from_row(const Row& row) {
        return LedgerEntry{TRY(row.int64("version")), TRY(row.text("description")), TRY(row.boolean("success")),
                           TRY(row.blob("checksum")), TRY(row.int64("execution_time")),
                           TRY(row.text("installed_on"))};
    }
    bool operator==(const LedgerEntry&) const = default;
};

// On a failed query this records a non-fatal failure and returns an empty list, so the caller's
// size checks then fail with a plain count mismatch.
std::vector<LedgerEntry> ledger(Pool& pool) {
    auto rows = pool.fetch_all<LedgerEntry>("SELECT * FROM schema_migrations ORDER BY version");
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? *rows : std::vector<LedgerEntry>{};
}

// The query must alias its count as `n`. -1 marks a failed query or a missing row and cannot be
// mistaken for a real count.
std::int64_t count(Pool& pool, const std::string& sql) {
    auto row = pool.fetch_first_row(sql);
    EXPECT_TRUE(row && *row) << sql;
    return row && *row ? (*row)->int64("n").value_or(-1) : -1;
}

// Skips SQLite's internal `sqlite_` tables and sorts by name, so the result compares against a
// fixed list.
std::vector<std::string> user_tables(Pool& pool) {
    std::vector<std::string> names;
    for (const auto& row :
         pool.fetch_rows(
                 "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")
             .value())
        names.push_back(row.text("name").value());
    return names;
}

// Returns the first `n` embedded migrations, standing in for the store of an earlier release. `n`
// is not checked against the list size.
std::vector<Migration> first(std::size_t n) {
    const auto& all = embedded_migrations();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

class MigrateTest : public ::testing::Test {
protected:
    // Each test gets its own store file, so no ledger or data carries over between tests.
    void SetUp() override {
        pool = testing::open_store(path);
        ASSERT_TRUE(pool);
    }
    // Closes the pool, so the file holds everything (the WAL is checkpointed).
    std::string close_and_read() {
        pool->close();
        // Dropping the pointer after `close` lets `expect_refused_unchanged` reopen the same path
        // with a new pool.
        pool.reset();
        return testing::read_file(path);
    }

    // Reopens the store, runs the built-in migrations and checks that they are
    // refused as `kind` naming `version` without any change to the file.
    void expect_refused_unchanged(MigrateError::Kind kind, std::int64_t version) {
        // The snapshot is taken after a full close, so everything written so far is in the main
        // file and the later comparison sees any change.
        const std::string before = close_and_read();
        pool = testing::open_store(path);
        ASSERT_TRUE(pool);
        auto r = run_migrations(*pool);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), kind);
        EXPECT_EQ(r.error().version(), version);
        // The message must carry the version as decimal digits, not only the `version()` field.
        EXPECT_NE(r.error().display().find(std::to_string(version)), std::string::npos) << r.error().display();
        // The second read also closes first, so a write the refused run left only in the journal
        // still shows up as differing bytes.
        EXPECT_EQ(close_and_read(), before);
    }

    // `dir` must be declared before `path`, because `path`'s initializer uses it and members are
    // initialized in declaration order.
    TempDir dir;
    std::filesystem::path path = dir / "tavolen.db";
    std::shared_ptr<Pool> pool;
};

TEST(EmbeddedMigrations, AreTheSourceFilesByteForByte) {
    const auto& all = embedded_migrations();
    ASSERT_EQ(all.size(), kVersions.size());
    std::size_t i = 0;
    // Looks each source file up by version rather than by position, because `directory_iterator`
    // gives no particular order.
    for (const auto& entry : std::filesystem::directory_iterator(TAVOLEN_MIGRATIONS_DIR)) {
        if (entry.path().extension() != ".sql") continue;
        const std::string name = entry.path().filename().string();
        // The version is the run of digits before the first underscore in the file name.
        const auto version = std::stoll(name.substr(0, name.find('_')));
        auto m = std::find_if(all.begin(), all.end(), [&](const Migration& x) { return x.version == version; });
        ASSERT_NE(m, all.end()) << name;
        EXPECT_EQ(m->sql, testing::read_file(entry.path())) << name;
        // The checksum is SHA-384 over the raw file bytes. 48 bytes is that digest's length.
        EXPECT_EQ(m->checksum, sha384(testing::read_file(entry.path())));
        EXPECT_EQ(m->checksum.size(), 48u);
        ++i;
    }
    // Only `.sql` files are counted. Together with the lookup above, this catches a source file or
    // an embedded migration that has no counterpart.
    EXPECT_EQ(i, all.size());
    // Order is checked here against `kVersions`, since the directory loop cannot check it.
    for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k].version, kVersions[k]);
    EXPECT_EQ(all[0].description, "initial schema");
    EXPECT_EQ(all[3].description, "add account source and kv store");
    EXPECT_EQ(all[10].description, "weekly summaries unique period");
    EXPECT_EQ(all[11].description, "query indexes");
    EXPECT_EQ(all[12].description, "accounts plaid account index");
}

TEST_F(MigrateTest, NewStoreReceivesEveryMigration) {
    ASSERT_TRUE(run_migrations(*pool));
    const auto rows = ledger(*pool);
    ASSERT_EQ(rows.size(), kVersions.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].version, kVersions[i]);
        EXPECT_EQ(rows[i].description, embedded_migrations()[i].description);
        EXPECT_TRUE(rows[i].success);
        EXPECT_EQ(rows[i].checksum, embedded_migrations()[i].checksum);
        EXPECT_GE(rows[i].execution_time, 0) << "measured after the commit";
    }
    // The full table set after every migration, `schema_migrations` included because it is an
    // ordinary table.
    EXPECT_EQ(user_tables(*pool),
              (std::vector<std::string>{"accounts", "alert_log", "audit_log", "balance_snapshots", "device_tokens",
                                        "invites", "kv_store", "plaid_items", "receipt_items",
                                        "recurring_transactions", "schema_migrations", "sessions", "transactions",
                                        "users", "weekly_summaries"}));
    auto user = pool->fetch_first_row("SELECT * FROM users").value();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->text("id").value(), kLocalUser);
    EXPECT_EQ(user->text("role").value(), "admin");
    EXPECT_EQ(user->text("created_at").value().size(), 19u) << "datetime('now'): YYYY-MM-DD HH:MM:SS";
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM users"), 1);
}

// Comparing whole ledgers shows the rerun neither reapplies nor rewrites rows. The single user
// shows the seeding insert is not repeated.
TEST_F(MigrateTest, SecondRunChangesNothing) {
    ASSERT_TRUE(run_migrations(*pool));
    const auto before = ledger(*pool);
    ASSERT_TRUE(run_migrations(*pool));
    EXPECT_EQ(ledger(*pool), before);
    EXPECT_EQ(count(*pool, "SELECT COUNT(*) AS n FROM users"), 1);
}

TEST_F(MigrateTest, StoreOfAnEarlierReleaseIsBroughtUpToDate) {
    // Applies up to `kVersions[5]`. The rows below are inserted without a `user_id`, as an earlier
    // release would have stored them.
    ASSERT_TRUE(run_migrations(*pool, first(6)));
    const std::string now = "2026-03-17T10:00:00+00:00";
    ASSERT_TRUE(pool->execute("INSERT INTO accounts (id, name, type, created_at, updated_at) VALUES ('a1', 'Chk', "
                              "'depository', ?, ?)", now, now));
    ASSERT_TRUE(pool->execute("INSERT INTO transactions (id, account_id, amount, date, name, created_at, updated_at) "
                              "VALUES ('t1', 'a1', 4.5, '2026-03-16', 'Coffee', ?, ?)", now, now));
    ASSERT_TRUE(pool->execute("INSERT INTO plaid_items (id, item_id, access_token, created_at, updated_at) "
                              "VALUES ('p1', 'item-1', 'access-x', ?, ?)", now, now));
    // Applies the remaining seven migrations. Each row inserted earlier must come out owned by the
    // local user.
    ASSERT_TRUE(run_migrations(*pool));
    EXPECT_EQ(ledger(*pool).size(), kVersions.size());
    for (const char* table : {"accounts", "transactions", "plaid_items"}) {
        auto row = pool->fetch_first_row(std::string("SELECT user_id FROM ") + table).value();
        ASSERT_TRUE(row) << table;
        EXPECT_EQ(row->text("user_id").value(), kLocalUser) << table;
    }
}

// Stops before `kVersions[10]`, the migration that adds the unique period index, so duplicates can
// still be inserted.
TEST_F(MigrateTest, DuplicateWeeklySummariesKeepTheLatestAndTiesTheLastStored) {
    ASSERT_TRUE(run_migrations(*pool, first(10)));
    const std::string insert =
        "INSERT INTO weekly_summaries VALUES (?, ?, ?, '2026-03-22', 0, 0, 0, 'fine', '[]', 'text', ?)";
    // id, user, period_start, generated_at
    for (const auto& [id, user, period, generated] : std::vector<std::tuple<std::string, std::string, std::string,
                                                                            std::string>>{
             {"z-older", kLocalUser, "2026-03-16", "2026-03-20T08:00:00+00:00"},
             {"a-newer", kLocalUser, "2026-03-16", "2026-03-21T08:00:00+00:00"},
             {"m-other-period", kLocalUser, "2026-03-09", "2026-03-14T08:00:00+00:00"},
             {"b-tie-first", "other-user", "2026-03-16", "2026-03-21T09:00:00+00:00"},
             {"a-tie-second", "other-user", "2026-03-16", "2026-03-21T09:00:00+00:00"},
         })
        ASSERT_TRUE(pool->execute(insert, id, user, period, generated));
    // Expected survivors: for the local user's shared period, `a-newer` beats `z-older` by its
    // later `generated_at`. For `other-user`'s equal timestamps, `a-tie-second` wins because it
    // was inserted last, although `b-tie-first` comes later by id. `m-other-period` has no rival.
    ASSERT_TRUE(run_migrations(*pool));
    std::vector<std::string> ids;
    for (const auto& row : pool->fetch_rows("SELECT id FROM weekly_summaries ORDER BY id").value())
        ids.push_back(row.text("id").value());
    EXPECT_EQ(ids, (std::vector<std::string>{"a-newer", "a-tie-second", "m-other-period"}));
    auto dup = pool->execute(insert, "dup", kLocalUser, "2026-03-16", "2026-03-22T08:00:00+00:00");
    ASSERT_FALSE(dup) << "the unique index on user and period exists";
    // 19 is SQLite's constraint-failure code, the same code shown in the foreign-key message
    // below.
    EXPECT_EQ(dup.error().code(), 19);
}

TEST_F(MigrateTest, SchemaDefaultsAndReferences) {
    ASSERT_TRUE(run_migrations(*pool));
    // `source` and `currency_code` are omitted, so they take the column defaults checked next.
    ASSERT_TRUE(pool->execute("INSERT INTO accounts (id, name, type, created_at, updated_at) "
                              "VALUES ('a1', 'Chk', 'depository', 'x', 'x')"));
    auto account = pool->fetch_first_row("SELECT source, currency_code FROM accounts").value();
    EXPECT_EQ(account->text("source").value(), "plaid");
    EXPECT_EQ(account->text("currency_code").value(), "USD");

    // Foreign keys are enforced, so an `account_id` naming no account is rejected.
    auto orphan = pool->execute("INSERT INTO transactions (id, account_id, amount, date, name, created_at, updated_at) "
                                "VALUES ('t1', 'missing', 1.0, '2026-03-16', 'x', 'x', 'x')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().display(), "(code: 19) FOREIGN KEY constraint failed");

    // `stream_type`, `status` and `is_active` are omitted, to check their defaults.
    ASSERT_TRUE(pool->execute("INSERT INTO recurring_transactions (id, account_id, amount, created_at, updated_at) "
                              "VALUES ('r1', 'a1', 9.99, datetime('now'), datetime('now'))"));
    auto stream = pool->fetch_first_row("SELECT stream_type, status, is_active FROM recurring_transactions").value();
    EXPECT_EQ(stream->text("stream_type").value(), "outflow");
    EXPECT_EQ(stream->text("status").value(), "unknown");
    EXPECT_TRUE(stream->boolean("is_active").value());
}

TEST_F(MigrateTest, LedgerFromANewerReleaseIsRefusedUnchanged) {
    ASSERT_TRUE(run_migrations(*pool));
    // Writes a version absent from the embedded list into an otherwise complete ledger.
    ASSERT_TRUE(pool->execute("INSERT INTO schema_migrations (version, description, success, checksum, "
                              "execution_time) VALUES (20270101000001, 'from the future', 1, x'00', 5)"));
    expect_refused_unchanged(MigrateError::Kind::UnknownVersion, 20270101000001);
}

TEST_F(MigrateTest, PartiallyAppliedLedgerIsRefusedNamingTheSmallestVersion) {
    ASSERT_TRUE(run_migrations(*pool, first(4)));
    // Marks `kVersions[3]` and `kVersions[2]` failed. The error must name the smaller,
    // `kVersions[2]`, whatever order the rows are listed in.
    ASSERT_TRUE(pool->execute("UPDATE schema_migrations SET success = 0 WHERE version IN (?, ?)", kVersions[3],
                              kVersions[2]));
    expect_refused_unchanged(MigrateError::Kind::PartiallyApplied, kVersions[2]);
}

TEST_F(MigrateTest, ModifiedMigrationIsRefusedNamingTheVersion) {
    ASSERT_TRUE(run_migrations(*pool));
    // Swaps in the digest of other text, so the stored checksum no longer matches the embedded
    // migration.
    ASSERT_TRUE(pool->execute("UPDATE schema_migrations SET checksum = ? WHERE version = ?", sha384("changed"),
                              kVersions[2]));
    expect_refused_unchanged(MigrateError::Kind::Modified, kVersions[2]);
}

// The ledger holds `a` and `c`. The second run adds `b` and alters `c`. `b` is applied and kept
// even though the run then fails on `c`'s checksum, so the ledger ends with three rows.
TEST_F(MigrateTest, PendingMigrationsBeforeAModifiedOneStayApplied) {
    const auto a = Migration::create(1, "a", "CREATE TABLE a (x);");
    const auto b = Migration::create(2, "b", "CREATE TABLE b (x);");
    const auto c = Migration::create(3, "c", "CREATE TABLE c (x);");
    ASSERT_TRUE(run_migrations(*pool, {a, c}));
    auto r = run_migrations(*pool, {a, b, Migration::create(3, "c", "CREATE TABLE c (x, y);")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), MigrateError::Kind::Modified);
    EXPECT_EQ(r.error().version(), 3);
    EXPECT_EQ(ledger(*pool).size(), 3u);
    // Succeeds only if table `b` was created and not rolled back.
    EXPECT_TRUE(pool->execute("SELECT * FROM b"));
}

// The second `ALTER` fails. The whole migration, its first `ALTER` and its ledger row are rolled
// back, and `later` is never attempted.
TEST_F(MigrateTest, FailedStatementRollsBackTheMigrationWithItsLedgerRow) {
    const auto a = Migration::create(1, "a", "CREATE TABLE t (x);");
    const auto bad = Migration::create(2, "bad", "ALTER TABLE t ADD COLUMN y; ALTER TABLE t ADD COLUMN y;");
    const auto later = Migration::create(3, "later", "CREATE TABLE later (x);");
    auto r = run_migrations(*pool, {a, bad, later});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), MigrateError::Kind::Execution);
    EXPECT_EQ(r.error().version(), 2);
    EXPECT_EQ(r.error().display(), "migration 2 failed and was rolled back: (code: 1) duplicate column name: y");
    ASSERT_EQ(ledger(*pool).size(), 1u);
    EXPECT_EQ(ledger(*pool)[0].version, 1);
    EXPECT_FALSE(pool->execute("SELECT y FROM t")) << "the first ALTER was rolled back too";
    EXPECT_FALSE(pool->execute("SELECT * FROM later")) << "no later migration ran";

    // The same version and description with corrected SQL. Version 2 has no ledger row, so there
    // is no checksum to conflict. `a` is skipped and the run continues from version 2.
    const auto fixed = Migration::create(2, "bad", "ALTER TABLE t ADD COLUMN y;");
    ASSERT_TRUE(run_migrations(*pool, {a, fixed, later})) << "the next run resumes at the failed one";
    EXPECT_EQ(ledger(*pool).size(), 3u);
}

}  // namespace
}  // namespace tavolen::db
