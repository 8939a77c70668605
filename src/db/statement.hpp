#pragma once
// A prepared statement with positional parameters ("?"), finalized when it
// goes out of scope. Only Connection creates statements; a statement must not
// outlive its connection.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "db/value.hpp"
#include "error/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tavolen::db {

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds every parameter by position; the count must match the SQL's.
    Result<void, DbError> bind(const Params& params);
    // Advances; true when a row is ready to read with row().
    Result<bool, DbError> step();
    // The current row, copied out of the engine.
    Row row();
    // Rows changed by the last completed INSERT, UPDATE or DELETE.
    std::uint64_t changes() const;

private:
    DbError error(int code) const;
    const std::shared_ptr<const std::vector<std::string>>& column_names();

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::shared_ptr<const std::vector<std::string>> columns_;
};

}  // namespace tavolen::db
