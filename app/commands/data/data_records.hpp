#pragma once
// The result records that only the data commands answer. Their JSON keys
// follow the field order below.

#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"
#include "platform/json.hpp"

namespace tavolen_lib::commands::data {

// One spending category of get_trends: this month so far against the whole
// previous month, both as absolute amounts.
struct TrendCategory {
    std::string category;  // display name
    double amount = 0.0;
    double previous_amount = 0.0;

    bool operator==(const TrendCategory&) const = default;
};

void to_json(Json& j, const TrendCategory& t);

// One alert_log entry with its transaction's merchant and amount, null when
// no transaction has the entry's transaction_id (the merchant also when it is
// blank).
struct AlertEntry {
    std::string id;
    std::string alert_type;
    std::string transaction_id;
    std::string fired_at;
    std::optional<std::string> merchant_name;
    std::optional<double> amount;

    static tavolen::Result<AlertEntry, tavolen::db::DbError> from_row(const tavolen::db::Row& row);
    bool operator==(const AlertEntry&) const = default;
};

void to_json(Json& j, const AlertEntry& a);

}  // namespace tavolen_lib::commands::data
