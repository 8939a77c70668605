#pragma once
// The migration runner. Every unlock runs it on the new pool before anything
// else touches the store: recorded migrations are checked against their
// recorded SHA-384 and skipped, pending ones are applied one by one, each in
// its own transaction together with its ledger row.
//
//   if (auto r = db::run_migrations(*pool); !r) return fail("migration failed: " + r.error().display());
//
// A store whose ledger knows a version this program does not (a newer
// release wrote it), or another digest for a known version, or an unfinished
// migration, is refused without any change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_error.hpp"
#include "db/migration.hpp"
#include "db/pool.hpp"
#include "error/result.hpp"

namespace tavolen::db {

// The ledger of applied migrations.
inline constexpr const char* kMigrationLedgerTable = "schema_migrations";

class MigrateError {
public:
    enum class Kind {
        Database,          // the connection, or reading or creating the ledger, failed
        PartiallyApplied,  // a ledger row is marked unsuccessful
        UnknownVersion,    // the ledger holds a version this program does not have
        Modified,          // an applied migration's SQL differs from the recorded digest
        Execution,         // a statement of a pending migration failed; it was rolled back
    };

    static MigrateError database(DbError error) { return {Kind::Database, 0, std::move(error)}; }
    static MigrateError of(Kind kind, std::int64_t version) { return {kind, version, std::nullopt}; }
    static MigrateError execution(std::int64_t version, DbError error) {
        return {Kind::Execution, version, std::move(error)};
    }

    Kind kind() const { return kind_; }
    std::int64_t version() const { return version_; }
    // The engine's error, for Database and Execution.
    const DbError* database_error() const { return db_ ? &*db_ : nullptr; }

    std::string display() const;

private:
    MigrateError(Kind kind, std::int64_t version, std::optional<DbError> db)
        : kind_(kind), version_(version), db_(std::move(db)) {}

    Kind kind_;
    std::int64_t version_;
    std::optional<DbError> db_;
};

// Applies the built-in migrations.
Result<void, MigrateError> run_migrations(Pool& pool);
// Applies `migrations` (ordered by version); tests use other sets.
Result<void, MigrateError> run_migrations(Pool& pool, const std::vector<Migration>& migrations);

}  // namespace tavolen::db
