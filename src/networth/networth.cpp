#include "networth/networth.hpp"

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "log/log.hpp"
#include "networth/balances.hpp"
#include "summary/summary_json.hpp"

namespace tavolen::networth {
namespace {

constexpr std::string_view kTarget = "tavolen::networth";

// The unique index on (user_id, DATE(captured_at)) turns a second capture
// of the day into a replacement. The total is read by the insert itself: a
// total read first and written after could count an institution removed in
// between, whose removal had already cleared the snapshots.
const std::string& insert_sql() {
    static const std::string sql =
        "INSERT OR REPLACE INTO balance_snapshots (id, user_id, total_balance, captured_at) SELECT ?, ?, (" +
        std::string(net_worth_sql()) + "), ?";
    return sql;
}
// The window's start is computed by the database from the program's clock;
// its text has a space where captured_at has a 'T', so the text comparison
// takes in the whole first day. A negative count makes the modifier invalid,
// the start NULL and the history empty.
constexpr std::string_view kHistorySql =
    "SELECT date(captured_at) AS date, total_balance FROM balance_snapshots WHERE user_id = ? AND captured_at >= "
    "datetime(?, printf('-%d days', ?)) ORDER BY captured_at ASC";

}  // namespace

Result<NetWorthPoint, db::DbError> NetWorthPoint::from_row(const db::Row& row) {
    NetWorthPoint point;
    point.date = TRY(row.text("date"));
    point.total_balance = TRY(row.real("total_balance"));
    return point;
}

nlohmann::ordered_json to_json(const NetWorthPoint& point) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["date"] = point.date;
    j["total_balance"] = point.total_balance;
    return j;
}

nlohmann::ordered_json to_json(const std::vector<NetWorthPoint>& points) { return summary::json_array(points); }

AppResult<void> capture_snapshot(db::Pool& pool, std::string_view user_id) {
    const std::string user(user_id);
    TRY(pool.execute(insert_sql(), new_uuid_v4(), user, user, iso_seconds_z(clock().now_utc())));
    log::info(kTarget, "balance snapshot captured (row count: 1)", {{"user_id", user_id}});
    return {};
}

AppResult<std::vector<NetWorthPoint>> get_history(db::Pool& pool, std::string_view user_id, std::int64_t days) {
    auto points = TRY(pool.fetch_all<NetWorthPoint>(kHistorySql, std::string(user_id),
                                                             iso_seconds_z(clock().now_utc()), days));
    log::debug(kTarget, "networth history query complete",
               {{"user_id", user_id}, {"days", days}, {"row_count", points.size()}});
    return points;
}

}  // namespace tavolen::networth
