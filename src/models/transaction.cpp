/*
 * Reads a transactions row into Transaction and writes it as ordered JSON whose keys follow the
 * struct's declaration order. Optional columns become JSON null when absent, and a failed column
 * read ends from_row with its DbError.
 */
#include "models/transaction.hpp"

#include "models/json_value.hpp"

namespace tavolen::models {

Result<Transaction, db::DbError> Transaction::from_row(const db::Row& row) {
    Transaction t;
    t.id = TRY(row.text("id"));
    t.plaid_transaction_id = TRY(row.optional_text("plaid_transaction_id"));
    t.account_id = TRY(row.text("account_id"));
    // The amount keeps Plaid's sign as read: a 12.50 purchase stays 12.5 and a refund stays
    // negative; nothing here flips it.
    t.amount = TRY(row.real("amount"));
    t.date = TRY(row.text("date"));
    t.name = TRY(row.text("name"));
    t.merchant_name = TRY(row.optional_text("merchant_name"));
    t.category_primary = TRY(row.optional_text("category_primary"));
    t.category_detailed = TRY(row.optional_text("category_detailed"));
    t.pending = TRY(row.boolean("pending"));
    // Both llm_ columns may be NULL, and to_json then writes null for each of them.
    t.llm_category = TRY(row.optional_text("llm_category"));
    t.llm_reviewed_at = TRY(row.optional_text("llm_reviewed_at"));
    t.created_at = TRY(row.text("created_at"));
    t.updated_at = TRY(row.text("updated_at"));
    return t;
}

nlohmann::ordered_json Transaction::to_json() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["plaid_transaction_id"] = or_null(plaid_transaction_id);
    j["account_id"] = account_id;
    j["amount"] = amount;
    j["date"] = date;
    j["name"] = name;
    j["merchant_name"] = or_null(merchant_name);
    j["category_primary"] = or_null(category_primary);
    j["category_detailed"] = or_null(category_detailed);
    // pending is written as a JSON boolean, taken from the row rather than from its false default.
    j["pending"] = pending;
    j["llm_category"] = or_null(llm_category);
    j["llm_reviewed_at"] = or_null(llm_reviewed_at);
    j["created_at"] = created_at;
    j["updated_at"] = updated_at;
    return j;
}

}  // namespace tavolen::models
