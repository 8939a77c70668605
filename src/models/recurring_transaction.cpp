/*
 * Maps a recurring_transactions row to RecurringTransaction and writes it back out as ordered
 * JSON. from_row reads each column by name and returns the DbError of the first read that fails;
 * to_json emits the fields in declaration order, writing every absent optional as null so each
 * record carries the same keys.
 */
#include "models/recurring_transaction.hpp"

#include "models/json_value.hpp"

namespace tavolen::models {

Result<RecurringTransaction, db::DbError> RecurringTransaction::from_row(const db::Row& row) {
    RecurringTransaction r;
    r.id = TRY(row.text("id"));
    r.plaid_stream_id = TRY(row.optional_text("plaid_stream_id"));
    r.account_id = TRY(row.text("account_id"));
    r.merchant_name = TRY(row.optional_text("merchant_name"));
    r.description = TRY(row.optional_text("description"));
    // amount and is_active are required columns; their in-class defaults, 0 and true, only hold
    // for records built in code, since a successful from_row overwrites both.
    r.amount = TRY(row.real("amount"));
    r.frequency = TRY(row.optional_text("frequency"));
    r.category_primary = TRY(row.optional_text("category_primary"));
    r.category_detailed = TRY(row.optional_text("category_detailed"));
    r.first_date = TRY(row.optional_text("first_date"));
    r.last_date = TRY(row.optional_text("last_date"));
    r.next_expected_date = TRY(row.optional_text("next_expected_date"));
    r.is_active = TRY(row.boolean("is_active"));
    r.stream_type = TRY(row.optional_text("stream_type"));
    r.status = TRY(row.optional_text("status"));
    r.created_at = TRY(row.text("created_at"));
    r.updated_at = TRY(row.text("updated_at"));
    return r;
}

nlohmann::ordered_json RecurringTransaction::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["plaid_stream_id"] = or_null(plaid_stream_id);
    j["account_id"] = account_id;
    j["merchant_name"] = or_null(merchant_name);
    j["description"] = or_null(description);
    // amount and is_active are always written as a JSON number and a boolean, never as null.
    j["amount"] = amount;
    j["frequency"] = or_null(frequency);
    j["category_primary"] = or_null(category_primary);
    j["category_detailed"] = or_null(category_detailed);
    j["first_date"] = or_null(first_date);
    j["last_date"] = or_null(last_date);
    j["next_expected_date"] = or_null(next_expected_date);
    j["is_active"] = is_active;
    j["stream_type"] = or_null(stream_type);
    j["status"] = or_null(status);
    // The timestamps pass through as the database's text, so their format reaches the JSON
    // unchanged.
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

}  // namespace tavolen::models
