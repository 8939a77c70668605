/*
 * Stores weekly summaries in the weekly_summaries table and reads them back. persist_summary
 * flattens a summary::WeeklySummary into a single upsert keyed on user and period start, so
 * writing the same week again overwrites its figures in place. get_history reads rows through
 * StoredWeeklySummary::from_row, newest generated_at first, and the two to_json overloads render
 * one row or a list. Status and top categories are stored as text, so a row read back holds the
 * same strings that were written.
 */
#include "weekly_history/weekly_history.hpp"

#include "common/uuid.hpp"
#include "log/log.hpp"
#include "summary/summary_json.hpp"

namespace tavolen::weekly_history {
namespace {

// Log target for both the upsert and the history query log lines.
constexpr std::string_view kTarget = "tavolen::weekly_history";

// The update set names neither id nor user_id, so a week written twice keeps the id of its first
// insert and the fresh UUID of the later call is dropped.
constexpr std::string_view kUpsertSql =
    "INSERT INTO weekly_summaries (id, user_id, period_start, period_end, net_cash_flow, total_inflow, "
    "total_outflow, status, top_categories, notification_text, generated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?) ON CONFLICT(user_id, period_start) DO UPDATE SET period_end = excluded.period_end, net_cash_flow = "
    "excluded.net_cash_flow, total_inflow = excluded.total_inflow, total_outflow = excluded.total_outflow, status = "
    "excluded.status, top_categories = excluded.top_categories, notification_text = excluded.notification_text, "
    "generated_at = excluded.generated_at";
// Rows with equal generated_at come back in an order the query does not fix; the limit is bound
// exactly as the caller passes it.
constexpr std::string_view kHistorySql =
    "SELECT id, user_id, period_start, period_end, net_cash_flow, total_inflow, total_outflow, status, "
    "top_categories, notification_text, generated_at FROM weekly_summaries WHERE user_id = ? ORDER BY generated_at "
    "DESC LIMIT ?";

}  // namespace

// Each column is read by name, and TRY returns the first read error as is, so one missing or
// mistyped column fails the whole row.
Result<StoredWeeklySummary, db::DbError> StoredWeeklySummary::from_row(const db::Row& row) {
    StoredWeeklySummary s;
    s.id = TRY(row.text("id"));
    s.user_id = TRY(row.text("user_id"));
    s.period_start = TRY(row.text("period_start"));
    s.period_end = TRY(row.text("period_end"));
    s.net_cash_flow = TRY(row.real("net_cash_flow"));
    s.total_inflow = TRY(row.real("total_inflow"));
    s.total_outflow = TRY(row.real("total_outflow"));
    s.status = TRY(row.text("status"));
    s.top_categories = TRY(row.text("top_categories"));
    s.notification_text = TRY(row.text("notification_text"));
    s.generated_at = TRY(row.text("generated_at"));
    return s;
}

// ordered_json keeps insertion order, so keys come out in column order, which the history test
// checks key by key; top_categories stays a JSON string and is not turned into a nested array.
nlohmann::ordered_json to_json(const StoredWeeklySummary& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = s.id;
    j["user_id"] = s.user_id;
    j["period_start"] = s.period_start;
    j["period_end"] = s.period_end;
    j["net_cash_flow"] = s.net_cash_flow;
    j["total_inflow"] = s.total_inflow;
    j["total_outflow"] = s.total_outflow;
    j["status"] = s.status;
    j["top_categories"] = s.top_categories;
    j["notification_text"] = s.notification_text;
    j["generated_at"] = s.generated_at;
    return j;
}

// The list form goes through summary::json_array; the tests read an empty history back as [].
nlohmann::ordered_json to_json(const std::vector<StoredWeeklySummary>& history) { return summary::json_array(history); }

AppResult<void> persist_summary(db::Pool& pool, std::string_view user_id, const summary::WeeklySummary& summary) {
    // Status goes in as its text form and top_categories as compact JSON text, matching the string
    // fields of StoredWeeklySummary; a failed execute returns through TRY before the log line.
    TRY(pool.execute(kUpsertSql, new_uuid_v4(), std::string(user_id), summary.period_start, summary.period_end,
                     summary.net_cash_flow, summary.total_inflow, summary.total_outflow,
                     summary::status_text(summary.status),
                     summary::dump_compact(summary::to_json(summary.top_categories)), summary.notification_text,
                     summary.generated_at));
    log::info(kTarget, "weekly summary upserted", {{"user_id", user_id}});
    return {};
}

AppResult<std::vector<StoredWeeklySummary>> get_history(db::Pool& pool, std::string_view user_id,
                                                        std::int64_t limit) {
    // fetch_all builds each row through StoredWeeklySummary::from_row; limit is passed on
    // untouched, so any clamping is the caller's job.
    auto rows = TRY(pool.fetch_all<StoredWeeklySummary>(kHistorySql, std::string(user_id), limit));
    log::debug(kTarget, "weekly history query complete",
               {{"user_id", user_id}, {"limit", limit}, {"row_count", rows.size()}});
    return rows;
}

}  // namespace tavolen::weekly_history
