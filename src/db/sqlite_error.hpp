#pragma once
// Internal to the SQL layer: turns an engine result code into a DbError.

#include <sqlite3.h>

#include "db/db_error.hpp"

namespace tavolen::db {

// The error of a failed call on `db`; SQLite's message for `code` when the
// connection has none (or there is no connection).
inline DbError sqlite_error(sqlite3* db, int code) {
    const int primary = code & 0xff;
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    if (!message || (db && sqlite3_errcode(db) == SQLITE_OK)) message = sqlite3_errstr(primary);
    return DbError::sqlite(primary, message ? message : "unknown error");
}

}  // namespace tavolen::db
