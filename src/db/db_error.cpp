/*
 * Builds the text callers show and match on for a DbError. Each kind puts a fixed prefix before
 * its message, and engine failures carry the SQLite result code as "(code: N) message".
 */
#include "db/db_error.hpp"

namespace tavolen::db {

std::string DbError::display() const {
    switch (kind_) {
    case Kind::Sqlite:
        return "(code: " + std::to_string(code_) + ") " + message_;
    case Kind::PoolTimedOut:
        return "timed out waiting for a database connection: " + message_;
    case Kind::PoolClosed:
        return "the database pool is closed: " + message_;
    case Kind::ColumnNotFound:
        return "no column named " + message_;
    case Kind::ColumnDecode:
        return "cannot decode column " + message_;
    case Kind::RowNotFound:
        // The message is optional here: when it is empty the colon is dropped and the text ends
        // after "row".
        return "no rows returned by a query that expected to return at least one row" +
               (message_.empty() ? std::string() : ": " + message_);
    case Kind::Configuration:
        return "cannot open the store: " + message_;
    case Kind::Io:
        return "file system error: " + message_;
    }
    return message_;
}

}  // namespace tavolen::db
