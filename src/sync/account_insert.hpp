#pragma once
// The one way a Plaid account becomes a new row of `accounts`: the link
// stores the accounts it is given this way, and a sync stores the same way
// an account Plaid describes for the item later (shared in update mode, or
// opened at the bank) that the store lacks.

#include <optional>
#include <string>
#include <string_view>

#include "db/db_error.hpp"
#include "db/value.hpp"
#include "error/result.hpp"
#include "plaid/wire.hpp"

namespace tavolen::sync {

// What the row takes besides the account itself.
struct AccountOwner {
    const std::string& item_id;                          // Plaid's item id, not plaid_items.id
    const std::optional<std::string>& institution_name;  // NULL when none
    const std::string& timestamp;                        // created_at and updated_at
};

std::string_view account_insert_sql();
db::Params account_insert_params(const std::string& id, const plaid::PlaidAccount& account,
                                 const AccountOwner& owner);

// Inserts the row with a new id and answers that id. `Db` is a db::Pool or
// a db::Connection (inside the link's transaction).
template <typename Db>
Result<std::string, db::DbError> insert_account(Db& db, const plaid::PlaidAccount& account,
                                                const AccountOwner& owner);

}  // namespace tavolen::sync
