#include "db/connection.hpp"

#include <sqlite3.h>

#include <limits>

#include "common/secret_buffer.hpp"
#include "db/engine.hpp"
#include "db/sqlite_error.hpp"
#include "db/transaction.hpp"

namespace tavolen::db {
namespace {

// The key pragma and the settings that follow it, in a buffer that wipes
// itself. The key is a single-quoted SQL string literal, inner quotes doubled,
// so that any passphrase is taken literally.
SecretBuffer key_batch(std::string_view key) {
    constexpr std::string_view kHead = "PRAGMA key = '";
    constexpr std::string_view kTail = "'; PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; ";
    SecretBuffer sql;
    // Room for every quote doubled: the bytes are never moved while growing.
    sql.reserve(kHead.size() + 2 * key.size() + kTail.size());
    sql.append(kHead);
    for (char c : key) {
        sql.push_back(c);
        if (c == '\'') sql.push_back('\'');
    }
    sql.append(kTail);
    return sql;
}

bool has_cipher(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) != SQLITE_OK) return false;
    bool found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) &&
                 *sqlite3_column_text(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    return found;
}

}  // namespace

Result<std::unique_ptr<Connection>, DbError> Connection::open(const ConnectionSettings& settings) {
    if (settings.key.empty())
        return fail(DbError::of(DbError::Kind::Configuration,
                                "the database key is empty (the store would not be encrypted)"));
    initialize_engine();
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (settings.uri) flags |= SQLITE_OPEN_URI;
    const int rc = sqlite3_open_v2(settings.path.c_str(), &raw, flags, nullptr);
    std::unique_ptr<Connection> conn(new Connection(raw));
    if (rc != SQLITE_OK) return fail(sqlite_error(raw, rc));
    if (auto configured = conn->configure(settings); !configured) {
        // A connection that the key does not open must leave the files as it
        // found them: closing it would otherwise checkpoint another key's
        // journal into the store and delete the journal.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
        return fail(std::move(configured).error());
    }
    return conn;
}

Result<void, DbError> Connection::configure(const ConnectionSettings& settings) {
    const auto busy_ms = settings.busy_timeout.count();
    sqlite3_busy_timeout(db_, static_cast<int>(std::min<decltype(busy_ms)>(busy_ms, std::numeric_limits<int>::max())));
    // Checked before the key: without a cipher the next pragmas would write a
    // plain, unencrypted file.
    if (!has_cipher(db_))
        return fail(DbError::of(DbError::Kind::Configuration,
                                "the SQL engine has no cipher (PRAGMA cipher_version answered nothing)"));
    // The key comes first: SQLCipher reads nothing of the file before it. The
    // journal-mode pragma is the first read, so a wrong key fails there.
    const SecretBuffer batch = key_batch(settings.key.view());
    return execute_terminated(batch.c_str());
}

Connection::~Connection() {
    // Statements are finalized by their owners; close_v2 defers until then.
    if (db_) sqlite3_close_v2(db_);
}

Result<Statement, DbError> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return fail(DbError::sqlite(SQLITE_TOOBIG, "statement too long"));
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return fail(sqlite_error(db_, rc));
    if (!stmt) return fail(DbError::sqlite(SQLITE_MISUSE, "the SQL text holds no statement"));
    Statement out(db_, stmt);
    // A second statement after the first would be silently ignored; refuse it.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';')
            return fail(DbError::sqlite(SQLITE_MISUSE, "only one statement may be prepared at a time"));
    }
    return out;
}

Result<std::uint64_t, DbError> Connection::execute_with(std::string_view sql, const Params& params) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind(params));
    while (TRY(stmt.step())) {
    }
    return stmt.changes();
}

Result<void, DbError> Connection::execute_script(std::string_view sql) {
    const std::string text(sql);
    return execute_terminated(text.c_str());
}

Result<void, DbError> Connection::execute_terminated(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    DbError error = DbError::sqlite(rc & 0xff, message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return fail(std::move(error));
}

Result<void, DbError> Connection::for_each_row(std::string_view sql, const Params& params,
                                               const std::function<Result<void, DbError>(const Row&)>& on_row) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind(params));
    while (TRY(stmt.step())) TRY(on_row(stmt.row()));
    return {};
}

Result<std::optional<Row>, DbError> Connection::fetch_first_row(std::string_view sql, const Params& params) {
    auto stmt = TRY(prepare(sql));
    TRY(stmt.bind(params));
    if (!TRY(stmt.step())) return std::optional<Row>();
    return std::optional<Row>(stmt.row());
}

Result<std::vector<Row>, DbError> Connection::fetch_rows(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    TRY(for_each_row(sql, params, [&](const Row& row) -> Result<void, DbError> {
        rows.push_back(row);
        return {};
    }));
    return rows;
}

Result<Transaction, DbError> Connection::begin() {
    TRY(execute_script("BEGIN"));
    return Transaction(*this);
}

Result<Transaction, DbError> Connection::begin_immediate() {
    TRY(execute_script("BEGIN IMMEDIATE"));
    return Transaction(*this);
}

Result<void, DbError> Connection::ping() { return execute_script("SELECT 1"); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace tavolen::db
