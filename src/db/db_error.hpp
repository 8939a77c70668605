#pragma once
// The SQL access layer's error. Its display text carries SQLite's result
// code for engine failures, "(code: N) message", so callers can recognise
// e.g. a wrong key ("(code: 26) file is not a database").

#include <string>

namespace tavolen::db {

class DbError {
public:
    enum class Kind {
        Sqlite,         // the engine answered a result code
        PoolTimedOut,   // no connection became free in time
        PoolClosed,     // the pool was closed
        ColumnNotFound, // a row has no column of that name
        ColumnDecode,   // a column holds a value of another type
        RowNotFound,    // a query expected a row and got none
        Configuration,  // the store cannot be opened as asked (empty key, no cipher)
        Io,             // the file system refused something
    };

    static DbError sqlite(int code, std::string message) { return {Kind::Sqlite, code, std::move(message)}; }
    static DbError of(Kind kind, std::string message) { return {kind, 0, std::move(message)}; }

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }

    std::string display() const;

private:
    DbError(Kind kind, int code, std::string message) : kind_(kind), code_(code), message_(std::move(message)) {}

    Kind kind_;
    int code_;
    std::string message_;
};

}  // namespace tavolen::db
