#include "networth/balances.hpp"

#include <string_view>

#include "db/real_query.hpp"

namespace tavolen::networth {
namespace {

// Plaid reports what is owed on a credit or loan account as a positive
// current balance, and its available figure there is unused credit, which is
// neither owned nor owed. SimpleFIN's balances carry their own sign.
constexpr std::string_view kNetWorthSql =
    "SELECT COALESCE(SUM(CASE WHEN source <> 'simplefin' AND type IN ('credit', 'loan') THEN -current_balance "
    "ELSE COALESCE(current_balance, available_balance) END), 0.0) FROM accounts WHERE user_id = ?";
// A checking account's available figure is what can be spent now; Plaid
// leaves it null for institutions that do not report it, and then the
// current balance is the best figure there is.
constexpr std::string_view kDepositorySql =
    "SELECT COALESCE(SUM(COALESCE(available_balance, current_balance)), 0.0) FROM accounts WHERE user_id = ? AND "
    "type = 'depository'";

}  // namespace

Result<double, db::DbError> net_worth(db::Pool& pool, const std::string& user_id) {
    return db::fetch_real(pool, kNetWorthSql, user_id);
}

std::string_view net_worth_sql() { return kNetWorthSql; }

Result<double, db::DbError> depository_cash(db::Pool& pool, const std::string& user_id) {
    return db::fetch_real(pool, kDepositorySql, user_id);
}

}  // namespace tavolen::networth
