#pragma once
// The stored weekly summaries: one row per user and week, newest
// generation first when read back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::weekly_history {

struct StoredWeeklySummary {
    std::string id;
    std::string user_id;
    std::string period_start;
    std::string period_end;
    double net_cash_flow = 0.0;
    double total_inflow = 0.0;
    double total_outflow = 0.0;
    std::string status;          // "fine", "heads_up" or "action_needed"
    std::string top_categories;  // JSON text of the CategorySpending list
    std::string notification_text;
    std::string generated_at;

    bool operator==(const StoredWeeklySummary&) const = default;
    static Result<StoredWeeklySummary, db::DbError> from_row(const db::Row& row);
};

nlohmann::ordered_json to_json(const StoredWeeklySummary& stored);
nlohmann::ordered_json to_json(const std::vector<StoredWeeklySummary>& history);

// Inserts the summary's week, or overwrites the stored row of that week
// (keeping its id).
AppResult<void> persist_summary(db::Pool& pool, std::string_view user_id, const summary::WeeklySummary& summary);

// At most `limit` rows, most recently generated first; a negative limit
// returns every row.
AppResult<std::vector<StoredWeeklySummary>> get_history(db::Pool& pool, std::string_view user_id,
                                                        std::int64_t limit);

}  // namespace tavolen::weekly_history
