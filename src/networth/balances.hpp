#pragma once
// Sums over the balances of the user's accounts; a user without accounts
// has 0.0. Balances in other currencies are added as they are: nothing here
// converts between currencies.

#include <string>
#include <string_view>

#include "db/db_error.hpp"
#include "db/pool.hpp"
#include "error/result.hpp"

namespace tavolen::networth {

// What is owned less what is owed: every account's current balance (its
// available one when it has no current balance), except that a Plaid credit
// or loan account subtracts its current balance and nothing else.
Result<double, db::DbError> net_worth(db::Pool& pool, const std::string& user_id);
// The query behind net_worth (one bound value, the user id), for a statement
// that stores the figure as it reads it.
std::string_view net_worth_sql();

// The available balance of the depository (checking and savings) accounts,
// or the current balance of one that reports no available figure (some banks
// send none): the cash the summary and the forecast weigh the bills against.
Result<double, db::DbError> depository_cash(db::Pool& pool, const std::string& user_id);

}  // namespace tavolen::networth
