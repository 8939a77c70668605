#pragma once
// A transaction guard: rolls back at scope end unless commit() succeeded.
//
//   auto tx = TRY(conn->begin());
//   TRY(conn->execute("DELETE FROM transactions WHERE account_id = ?", id));
//   TRY(conn->execute("DELETE FROM accounts WHERE id = ?", id));
//   TRY(tx.commit());
//
// conn->begin_immediate() takes the write lock when it starts, for a check
// and the write that depends on it.

#include "db/db_error.hpp"
#include "error/result.hpp"

namespace tavolen::db {

class Connection;

class Transaction {
public:
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Result<void, DbError> commit();
    Result<void, DbError> rollback();

private:
    friend class Connection;
    explicit Transaction(Connection& conn) : conn_(&conn) {}

    Connection* conn_;  // nullptr once finished
};

}  // namespace tavolen::db
