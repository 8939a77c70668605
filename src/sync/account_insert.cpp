/*
 * Builds and runs the one INSERT that turns a Plaid account into a row of `accounts`.
 * account_insert_sql gives the statement with fifteen placeholders, account_insert_params binds
 * the values in the same column order, and insert_account makes a fresh UUID v4 id, runs both
 * through `execute_with` and returns that id. The template body lives in this file, so only the
 * two instantiations below, for db::Pool and db::Connection, can be linked.
 */
#include "sync/account_insert.hpp"

#include "common/uuid.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "models/local_user.hpp"

namespace tavolen::sync {

// currency_code is bound even when absent, so the column's default "USD"
// never stands in for a currency Plaid did not name; source keeps its
// default "plaid".
std::string_view account_insert_sql() {
    return "INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, official_name, type, subtype, mask, "
           "institution_name, current_balance, available_balance, currency_code, user_id, created_at, updated_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

db::Params account_insert_params(const std::string& id, const plaid::PlaidAccount& a, const AccountOwner& owner) {
    // The order must match the column list exactly. user_id is always LOCAL_USER_ID, and
    // owner.timestamp fills both created_at and updated_at.
    return {id,
            a.account_id,
            owner.item_id,
            a.name,
            a.official_name,
            a.type,
            a.subtype,
            a.mask,
            owner.institution_name,
            a.balances.current,
            a.balances.available,
            a.balances.currency_code(),
            LOCAL_USER_ID,
            owner.timestamp,
            owner.timestamp};
}

template <typename Db>
Result<std::string, db::DbError> insert_account(Db& db, const plaid::PlaidAccount& account,
                                                const AccountOwner& owner) {
    // The id is made here rather than by the store so it can be returned. On a failed execute, TRY
    // returns the DbError and the id is dropped.
    auto id = new_uuid_v4();
    TRY(db.execute_with(account_insert_sql(), account_insert_params(id, account, owner)));
    return id;
}

template Result<std::string, db::DbError> insert_account(db::Pool&, const plaid::PlaidAccount&, const AccountOwner&);
template Result<std::string, db::DbError> insert_account(db::Connection&, const plaid::PlaidAccount&,
                                                         const AccountOwner&);

}  // namespace tavolen::sync
