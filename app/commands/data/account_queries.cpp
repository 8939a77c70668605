// get_accounts, get_transactions and get_transaction.
#include <algorithm>

#include "commands/data/data_queries.hpp"
#include "commands/frame/guard.hpp"
#include "db/pool.hpp"
#include "models/local_user.hpp"

namespace tavolen_lib::commands::data {

using tavolen::models::Account;
using tavolen::models::Transaction;

// The guard's failure returns from the command before any query runs; accounts come back sorted by
// institution name, then account name.
CommandResult<std::vector<Account>> get_accounts(App& app) {
    auto pool = TRY(require_unlocked(app));
    return TRY(pool->fetch_all<Account>("SELECT * FROM accounts WHERE user_id = ? ORDER BY institution_name, name",
                                        tavolen::LOCAL_USER_ID));
}

CommandResult<std::vector<Transaction>> get_transactions(App& app, const TransactionFilter& filter) {
    auto pool = TRY(require_unlocked(app));
    // Absent gives 100, and a given limit is clamped into 1..500: 0 becomes 1 and 1000 becomes
    // 500.
    const std::int64_t limit =
        filter.limit ? std::clamp<std::int64_t>(*filter.limit, 1, kMaxPageSize) : kDefaultPageSize;
    // A negative offset such as -5 becomes 0.
    const std::int64_t offset = filter.offset ? std::max<std::int64_t>(*filter.offset, 0) : 0;

    // Only fixed pieces go into the text; every value is a bound parameter.
    std::string sql = "SELECT * FROM transactions WHERE user_id = ?";
    // The leading user_id placeholder takes the first parameter, and each optional clause appends
    // its value right after its text, so placeholders and values stay in the same order.
    tavolen::db::Params params{tavolen::LOCAL_USER_ID};
    if (filter.account_id) {
        sql += " AND account_id = ?";
        params.emplace_back(*filter.account_id);
    }
    if (filter.start_date) {
        sql += " AND date >= ?";
        params.emplace_back(*filter.start_date);
    }
    if (filter.end_date) {
        sql += " AND date <= ?";
        params.emplace_back(*filter.end_date);
    }
    // Rows of the same date are ordered by created_at, newest first; LIMIT and OFFSET are bound
    // last, matching their placeholders at the end of the text.
    sql += " ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?";
    params.emplace_back(limit);
    params.emplace_back(offset);
    return TRY(pool->fetch_all_with<Transaction>(sql, params));
}

CommandResult<Transaction> get_transaction(App& app, const std::string& id) {
    auto pool = TRY(require_unlocked(app));
    // The id is matched together with the local user id, so a row of any other user_id reads as
    // not found.
    auto found = TRY(pool->fetch_optional<Transaction>("SELECT * FROM transactions WHERE id = ? AND user_id = ?", id,
                                                       tavolen::LOCAL_USER_ID));
    if (!found) return tavolen::fail(CommandError("transaction not found: " + id));
    return std::move(*found);
}

}  // namespace tavolen_lib::commands::data
