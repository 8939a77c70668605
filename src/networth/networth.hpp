#pragma once
// The daily history of the user's total balance: one snapshot per UTC day.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace tavolen::networth {

struct NetWorthPoint {
    std::string date;  // UTC "%Y-%m-%d"
    double total_balance = 0.0;

    bool operator==(const NetWorthPoint&) const = default;
    static Result<NetWorthPoint, db::DbError> from_row(const db::Row& row);
};

nlohmann::ordered_json to_json(const NetWorthPoint& point);
nlohmann::ordered_json to_json(const std::vector<NetWorthPoint>& points);

// Records the net worth (balances.hpp) as today's (UTC) snapshot,
// replacing an earlier one of the same day. Earlier days keep the total they
// were captured with.
AppResult<void> capture_snapshot(db::Pool& pool, std::string_view user_id);

// The snapshots from the UTC day `days` days ago through today, oldest first.
AppResult<std::vector<NetWorthPoint>> get_history(db::Pool& pool, std::string_view user_id, std::int64_t days);

}  // namespace tavolen::networth
