#pragma once
// One SQLCipher connection, closed when it goes out of scope. A connection is
// used by one thread at a time; the pool (db/pool.hpp) hands them out.
//
//   auto conn = TRY(pool->acquire());
//   auto n = TRY(conn->execute("UPDATE kv_store SET value = ? WHERE key = ?", value, key));   // db/queries.hpp
//   auto accounts = TRY(conn->fetch_all<models::Account>(
//       "SELECT * FROM accounts WHERE user_id = ? ORDER BY institution_name, name", user_id));
//
// Records read from rows provide `static Result<T, DbError> T::from_row(const Row&)`.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret_buffer.hpp"
#include "db/db_error.hpp"
#include "db/queries.hpp"
#include "db/row.hpp"
#include "db/statement.hpp"
#include "db/value.hpp"
#include "error/result.hpp"

struct sqlite3;

namespace tavolen::db {

class Transaction;

struct ConnectionSettings {
    // A file path; with `uri` a SQLite URI (used for shared in-memory stores).
    std::string path;
    bool uri = false;
    // The SQLCipher passphrase. Never logged.
    SecretBuffer key;
    std::chrono::milliseconds busy_timeout{5000};
};

class Connection : public Queries<Connection> {
public:
    // Opens (creating when missing) and keys the database, then switches on
    // the write-ahead journal and foreign keys. A wrong key or a file that is
    // not a database of this key fails here with code 26.
    static Result<std::unique_ptr<Connection>, DbError> open(const ConnectionSettings& settings);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Result<Statement, DbError> prepare(std::string_view sql);

    // Runs one statement; answers the number of rows it changed.
    Result<std::uint64_t, DbError> execute_with(std::string_view sql, const Params& params);

    // Runs a script of several statements without parameters (migrations).
    Result<void, DbError> execute_script(std::string_view sql);

    // Calls `on_row` for every row; stops at the first error it returns.
    Result<void, DbError> for_each_row(std::string_view sql, const Params& params,
                                       const std::function<Result<void, DbError>(const Row&)>& on_row);

    template <FromRow T>
    Result<std::vector<T>, DbError> fetch_all_with(std::string_view sql, const Params& params) {
        std::vector<T> out;
        TRY(for_each_row(sql, params, [&](const Row& row) -> Result<void, DbError> {
            out.push_back(TRY(T::from_row(row)));
            return {};
        }));
        return out;
    }
    template <FromRow T>
    Result<std::optional<T>, DbError> fetch_optional_with(std::string_view sql, const Params& params) {
        auto row = TRY(fetch_first_row(sql, params));
        if (!row) return std::optional<T>();
        return std::optional<T>(TRY(T::from_row(*row)));
    }
    template <FromRow T>
    Result<T, DbError> fetch_one_with(std::string_view sql, const Params& params) {
        auto found = TRY(fetch_optional_with<T>(sql, params));
        if (!found) return fail(DbError::of(DbError::Kind::RowNotFound, ""));
        return std::move(*found);
    }

    // The first row, or nothing. Reads are by column name: row.text("name").
    Result<std::optional<Row>, DbError> fetch_first_row(std::string_view sql, const Params& params = {});
    // Every row.
    Result<std::vector<Row>, DbError> fetch_rows(std::string_view sql, const Params& params = {});

    // Starts a transaction; it rolls back unless committed.
    Result<Transaction, DbError> begin();
    // The same, taking the write lock at once (BEGIN IMMEDIATE): a read and
    // the write that depends on it see no other writer in between.
    Result<Transaction, DbError> begin_immediate();

    // A cheap round trip through the engine; fails on a broken connection.
    Result<void, DbError> ping();
    bool in_transaction() const;
    std::int64_t last_insert_rowid() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    Result<void, DbError> configure(const ConnectionSettings& settings);
    // sqlite3_exec on text that is already NUL-terminated (the key's batch is
    // never copied into a std::string).
    Result<void, DbError> execute_terminated(const char* sql);

    sqlite3* db_;
};

}  // namespace tavolen::db
