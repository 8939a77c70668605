/*
 * Writes the trend and alert records as JSON objects, one key per field, and builds an AlertEntry
 * from a row of the alert query, whose joined merchant and amount may come back null.
 */
#include "commands/data/data_records.hpp"

#include "common/text.hpp"
#include "models/json_value.hpp"

namespace tavolen_lib::commands::data {

void to_json(Json& j, const TrendCategory& t) {
    j = Json::object();
    j["category"] = t.category;
    j["amount"] = t.amount;
    j["previous_amount"] = t.previous_amount;
}

// The first column that fails to read returns its error, and a blank merchant name becomes absent
// through shown_name.
tavolen::Result<AlertEntry, tavolen::db::DbError> AlertEntry::from_row(const tavolen::db::Row& row) {
    return AlertEntry{
        .id = TRY(row.text("id")),
        .alert_type = TRY(row.text("alert_type")),
        .transaction_id = TRY(row.text("transaction_id")),
        .fired_at = TRY(row.text("fired_at")),
        .merchant_name = tavolen::shown_name(TRY(row.optional_text("merchant_name"))),
        .amount = TRY(row.optional_real("amount")),
    };
}

void to_json(Json& j, const AlertEntry& a) {
    j = Json::object();
    j["id"] = a.id;
    j["alert_type"] = a.alert_type;
    j["transaction_id"] = a.transaction_id;
    j["fired_at"] = a.fired_at;
    // Absent values are written as JSON null, not left out, so every key is present.
    j["merchant_name"] = tavolen::models::or_null(a.merchant_name);
    j["amount"] = tavolen::models::or_null(a.amount);
}

}  // namespace tavolen_lib::commands::data
