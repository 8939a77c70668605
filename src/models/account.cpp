/*
 * Converts between an accounts row and the Account record. from_row reads each column by name, so
 * the table's column order does not matter, and to_json writes every field with an absent optional
 * as JSON null, so each record has the same keys.
 */
#include "models/account.hpp"

#include "models/json_value.hpp"

namespace tavolen::models {

Result<Account, db::DbError> Account::from_row(const db::Row& row) {
    Account a;
    // Each TRY hands a failed column read's DbError back as this function's result, so no partly
    // filled Account is returned.
    a.id = TRY(row.text("id"));
    // Nullable columns go through the optional_ getters into the std::optional fields; required
    // ones use text or real.
    a.plaid_account_id = TRY(row.optional_text("plaid_account_id"));
    a.plaid_item_id = TRY(row.optional_text("plaid_item_id"));
    a.name = TRY(row.text("name"));
    a.official_name = TRY(row.optional_text("official_name"));
    a.type = TRY(row.text("type"));
    a.subtype = TRY(row.optional_text("subtype"));
    a.mask = TRY(row.optional_text("mask"));
    a.institution_name = TRY(row.optional_text("institution_name"));
    a.current_balance = TRY(row.optional_real("current_balance"));
    a.available_balance = TRY(row.optional_real("available_balance"));
    a.currency_code = TRY(row.optional_text("currency_code"));
    a.source = TRY(row.text("source"));
    a.created_at = TRY(row.text("created_at"));
    a.updated_at = TRY(row.text("updated_at"));
    return a;
}

nlohmann::ordered_json Account::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["plaid_account_id"] = or_null(plaid_account_id);
    j["plaid_item_id"] = or_null(plaid_item_id);
    j["name"] = name;
    j["official_name"] = or_null(official_name);
    j["type"] = type;
    j["subtype"] = or_null(subtype);
    j["mask"] = or_null(mask);
    j["institution_name"] = or_null(institution_name);
    // A balance the institution did not report is written as null, not 0, so readers can tell
    // missing from zero.
    j["current_balance"] = or_null(current_balance);
    j["available_balance"] = or_null(available_balance);
    j["currency_code"] = or_null(currency_code);
    j["source"] = source;
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

}  // namespace tavolen::models
