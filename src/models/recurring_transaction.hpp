#pragma once
// A row of `recurring_transactions`: a recurring payment stream as Plaid
// reports it. Its times are the database's datetime('now') text.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::models {

struct RecurringTransaction {
    std::string id;
    std::optional<std::string> plaid_stream_id;
    std::string account_id;
    std::optional<std::string> merchant_name;
    std::optional<std::string> description;
    double amount = 0;
    std::optional<std::string> frequency;
    std::optional<std::string> category_primary;
    std::optional<std::string> category_detailed;
    std::optional<std::string> first_date;
    std::optional<std::string> last_date;
    std::optional<std::string> next_expected_date;
    bool is_active = true;
    std::optional<std::string> stream_type;  // "inflow" or "outflow"
    std::optional<std::string> status;
    std::string created_at;
    std::string updated_at;

    static Result<RecurringTransaction, db::DbError> from_row(const db::Row& row);
    // Every field, in declaration order (not the table's column order).
    nlohmann::ordered_json to_json() const;

    bool operator==(const RecurringTransaction&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const RecurringTransaction& r) { j = r.to_json(); }

}  // namespace tavolen::models
