#include "networth/balances.hpp"

#include <string_view>

#include "db/real_query.hpp"

namespace tavolen::networth {
namespace {

constexpr std::string_view kTotalSql = "SELECT COALESCE(SUM(available_balance), 0.0) FROM accounts WHERE user_id = ?";
constexpr std::string_view kDepositorySql =
    "SELECT COALESCE(SUM(available_balance), 0.0) FROM accounts WHERE user_id = ? AND type = 'depository'";

}  // namespace

Result<double, db::DbError> total_available_balance(db::Pool& pool, const std::string& user_id) {
    return db::fetch_real(pool, kTotalSql, user_id);
}

Result<double, db::DbError> depository_cash(db::Pool& pool, const std::string& user_id) {
    return db::fetch_real(pool, kDepositorySql, user_id);
}

}  // namespace tavolen::networth
