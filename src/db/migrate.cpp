/*
 * Brings a store's schema up to date from a list of migrations ordered by version. run_migrations
 * holds one pooled connection throughout and creates the ledger table if it is absent. read_ledger
 * then refuses a store with an unsuccessful row, or with a version the list lacks, before anything
 * is applied. Each listed migration missing from the ledger goes through apply, which runs its
 * script and inserts its ledger row in one transaction, then records the elapsed time. A listed
 * migration already in the ledger must have the same digest. Failures are wrapped as MigrateError,
 * whose display gives the text shown to the user.
 */
#include "db/migrate.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "log/log.hpp"

namespace tavolen::db {
namespace {

constexpr std::string_view kTarget = "tavolen::db";

// The insert below always writes success as 1, and sets execution_time to -1 until apply
// overwrites it with nanoseconds after the commit.
const std::string kCreateLedger = std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationLedgerTable +
                                  " (\n"
                                  "    version BIGINT PRIMARY KEY,\n"
                                  "    description TEXT NOT NULL,\n"
                                  "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                  "    success BOOLEAN NOT NULL,\n"
                                  "    checksum BLOB NOT NULL,\n"
                                  "    execution_time BIGINT NOT NULL\n"
                                  ")";

std::string ledger_sql(std::string_view before, std::string_view after) {
    return std::string(before) + kMigrationLedgerTable + std::string(after);
}

struct LedgerRow {
    std::int64_t version;
    Blob checksum;

    static Result<LedgerRow, DbError> from_row(const Row& row) {
        return LedgerRow{TRY(row.int64("version")), TRY(row.blob("checksum"))};
    }
};

struct Version {
    std::int64_t version;
    static Result<Version, DbError> from_row(const Row& row) { return Version{TRY(row.int64("version"))}; }
};

// Step 2 to 4: refusals that leave the store untouched.
Result<std::map<std::int64_t, Blob>, MigrateError> read_ledger(Connection& conn,
                                                              const std::vector<Migration>& migrations) {
    // Unsuccessful rows are checked first, so such a store is refused as PartiallyApplied, naming
    // the lowest such version, even when it also holds unknown versions.
    auto unfinished = conn.fetch_optional<Version>(
        ledger_sql("SELECT version FROM ", " WHERE success = 0 ORDER BY version LIMIT 1"));
    if (!unfinished) return fail(MigrateError::database(std::move(unfinished).error()));
    if (*unfinished) return fail(MigrateError::of(MigrateError::Kind::PartiallyApplied, (*unfinished)->version));

    auto rows = conn.fetch_all<LedgerRow>(ledger_sql("SELECT version, checksum FROM ", " ORDER BY version"));
    if (!rows) return fail(MigrateError::database(std::move(rows).error()));
    std::map<std::int64_t, Blob> applied;
    for (auto& row : *rows) {
        // This check covers only whether the version is listed. Digests are compared later in
        // run_migrations, against the listed migration of the same version.
        const bool known = std::any_of(migrations.begin(), migrations.end(),
                                       [&](const Migration& m) { return m.version == row.version; });
        if (!known) return fail(MigrateError::of(MigrateError::Kind::UnknownVersion, row.version));
        applied.emplace(row.version, std::move(row.checksum));
    }
    return applied;
}

// Runs the migration and writes its ledger row in one transaction.
Result<void, DbError> apply_in_transaction(Connection& conn, const Migration& m) {
    auto tx = TRY(conn.begin());
    TRY(conn.execute_script(m.sql));
    // The -1 marks the row as not yet timed, because the duration including the commit is known
    // only after tx.commit returns.
    TRY(conn.execute(ledger_sql("INSERT INTO ", " (version, description, success, checksum, execution_time) "
                                                "VALUES (?, ?, 1, ?, -1)"),
                     m.version, m.description, m.checksum));
    return tx.commit();
}

Result<void, MigrateError> apply(Connection& conn, const Migration& m) {
    const auto start = std::chrono::steady_clock::now();
    // The clock spans the whole transaction, including the commit. A failure anywhere inside it is
    // reported as Execution with this migration's version.
    if (auto r = apply_in_transaction(conn, m); !r) return fail(MigrateError::execution(m.version, r.error()));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // This runs after the commit, so if it fails the migration stays applied with execution_time
    // -1, and the runner stops with a Database error.
    auto timed = conn.execute(ledger_sql("UPDATE ", " SET execution_time = ? WHERE version = ?"),
                              static_cast<std::int64_t>(elapsed), m.version);
    if (!timed) return fail(MigrateError::database(std::move(timed).error()));
    log::info(kTarget, "Applied database migration",
              {{"version", m.version}, {"description", m.description}, {"elapsed_ns", elapsed}});
    return {};
}

}  // namespace

std::string MigrateError::display() const {
    const std::string v = std::to_string(version_);
    switch (kind_) {
    case Kind::Database: return db_->display();
    case Kind::PartiallyApplied:
        return "migration " + v + " is recorded as partially applied; the store needs manual repair";
    case Kind::UnknownVersion:
        return "migration " + v + " was applied to this store but is unknown to this program "
               "(was the store written by a newer release?)";
    case Kind::Modified: return "migration " + v + " was applied with different SQL than this program's";
    case Kind::Execution: return "migration " + v + " failed and was rolled back: " + db_->display();
    }
    return "migration " + v;
}

Result<void, MigrateError> run_migrations(Pool& pool) { return run_migrations(pool, embedded_migrations()); }

Result<void, MigrateError> run_migrations(Pool& pool, const std::vector<Migration>& migrations) {
    auto acquired = pool.acquire();
    if (!acquired) return fail(MigrateError::database(std::move(acquired).error()));
    Connection& conn = **acquired;

    if (auto created = conn.execute_script(kCreateLedger); !created)
        return fail(MigrateError::database(std::move(created).error()));
    auto applied = TRY(read_ledger(conn, migrations));

    // Migrations are visited in list order, and pending ones may sit between applied ones. With
    // ledger {1, 3} and list {1, 2, 3}, version 2 is applied and 1 and 3 are only compared. The
    // first failure stops the loop, and earlier migrations stay committed.
    for (const Migration& m : migrations) {
        auto found = applied.find(m.version);
        if (found == applied.end()) {
            TRY(apply(conn, m));
        } else if (found->second != m.checksum) {
            return fail(MigrateError::of(MigrateError::Kind::Modified, m.version));
        }
    }
    return {};
}

}  // namespace tavolen::db
