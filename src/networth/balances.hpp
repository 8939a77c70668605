#pragma once
// Sums over the balances of the user's accounts. An account without an
// available balance adds nothing; a user without accounts has 0.0.

#include <string>

#include "db/db_error.hpp"
#include "db/pool.hpp"
#include "error/result.hpp"

namespace tavolen::networth {

// The available balance of every account: the net worth of a day.
Result<double, db::DbError> total_available_balance(db::Pool& pool, const std::string& user_id);

// The available balance of the depository (checking and savings) accounts:
// the cash the summary and the forecast weigh the bills against.
Result<double, db::DbError> depository_cash(db::Pool& pool, const std::string& user_id);

}  // namespace tavolen::networth
