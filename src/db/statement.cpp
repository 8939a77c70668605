/*
 * Wraps one SQLite prepared statement. bind() checks the parameter count and binds each Param by
 * its Value alternative, step() advances and reports whether a row is ready, and row() copies the
 * current row into a Row. Column names are read once per statement, and the same shared list goes
 * to every Row it makes. The statement handle is finalized on destruction or when move-assignment
 * replaces it, and the connection handle is only borrowed.
 */
#include "db/statement.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "db/sqlite_error.hpp"

namespace tavolen::db {

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// Nulls the source's handle so that its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), columns_(std::move(other.columns_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        columns_ = std::move(other.columns_);
    }
    return *this;
}

DbError Statement::error(int code) const { return sqlite_error(db_, code); }

Result<void, DbError> Statement::bind(const Params& params) {
    const int expected = sqlite3_bind_parameter_count(stmt_);
    // A count mismatch fails before anything is bound, with SQLite's range code; e.g. SQL with two
    // ? and three params fails here.
    if (params.size() != static_cast<std::size_t>(expected))
        return fail(DbError::sqlite(SQLITE_RANGE, "the statement takes " + std::to_string(expected) +
                                                      " parameters but " + std::to_string(params.size()) +
                                                      " were given"));
    for (int i = 0; i < expected; ++i) {
        const Value& v = params[static_cast<std::size_t>(i)].value();
        // SQLite numbers parameters from 1, so params[0] binds to position 1.
        const int pos = i + 1;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt_, pos, *n);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt_, pos, *d);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so params may be destroyed as soon as
            // bind() returns.
            rc = sqlite3_bind_text64(stmt_, pos, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* b = std::get_if<Blob>(&v)) {
            rc = sqlite3_bind_blob64(stmt_, pos, b->data(), b->size(), SQLITE_TRANSIENT);
        } else {
            // Only the Null alternative reaches this branch.
            rc = sqlite3_bind_null(stmt_, pos);
        }
        if (rc != SQLITE_OK) return fail(error(rc));
    }
    return {};
}

Result<bool, DbError> Statement::step() {
    // Any code other than ROW or DONE, such as BUSY or a constraint failure, becomes a DbError
    // built from the connection's message.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error(rc));
}

const std::shared_ptr<const std::vector<std::string>>& Statement::column_names() {
    // Built on first use; the shared list then outlives the statement inside every Row that holds
    // it.
    if (!columns_) {
        std::vector<std::string> names;
        const int n = sqlite3_column_count(stmt_);
        names.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt_, i);
            names.emplace_back(name ? name : "");
        }
        columns_ = std::make_shared<const std::vector<std::string>>(std::move(names));
    }
    return columns_;
}

Row Statement::row() {
    const auto& names = column_names();
    std::vector<Value> values;
    values.reserve(names->size());
    for (int i = 0; i < static_cast<int>(names->size()); ++i) {
        // Maps each SQLite column type to the matching Value alternative, and SQLITE_NULL takes
        // the default branch.
        switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: values.emplace_back(std::int64_t{sqlite3_column_int64(stmt_, i)}); break;
        case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            const auto len = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
            // A null text pointer is read as an empty string rather than dereferenced.
            values.emplace_back(std::string(p ? p : "", p ? len : 0));
            break;
        }
        case SQLITE_BLOB: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
            const auto len = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
            values.emplace_back(p ? Blob(p, p + len) : Blob());
            break;
        }
        default: values.emplace_back(Null{}); break;
        }
    }
    return Row(names, std::move(values));
}

// Counts on the connection, so it reflects the most recent completed change on that connection,
// whichever statement made it.
std::uint64_t Statement::changes() const { return static_cast<std::uint64_t>(sqlite3_changes64(db_)); }

}  // namespace tavolen::db
