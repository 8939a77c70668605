#include "db/transaction.hpp"

#include <utility>

#include "db/connection.hpp"
#include "log/log.hpp"

namespace tavolen::db {

Transaction::Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
    if (!conn_) return;
    if (auto r = rollback(); !r)
        log::warn("tavolen::db", "Rollback of an unfinished transaction failed", {{"error", r.error().display()}});
}

Result<void, DbError> Transaction::commit() {
    if (!conn_) return fail(DbError::sqlite(21, "the transaction is already finished"));
    auto r = conn_->execute_script("COMMIT");
    // A failed COMMIT (e.g. SQLITE_BUSY) leaves the transaction open; the
    // destructor then rolls it back.
    if (r) conn_ = nullptr;
    return r;
}

Result<void, DbError> Transaction::rollback() {
    Connection* conn = std::exchange(conn_, nullptr);
    if (!conn) return fail(DbError::sqlite(21, "the transaction is already finished"));
    // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
    if (!conn->in_transaction()) return {};
    return conn->execute_script("ROLLBACK");
}

}  // namespace tavolen::db
