/*
 * Builds a PlaidItem from a plaid_items row and prints it for logs and test messages, showing the
 * access token only as its length and the cursor only as set or none.
 */
#include "models/plaid_item.hpp"

#include <ostream>

#include "log/redact.hpp"

namespace tavolen::models {

Result<PlaidItem, db::DbError> PlaidItem::from_row(const db::Row& row) {
    PlaidItem p;
    p.id = TRY(row.text("id"));
    p.item_id = TRY(row.text("item_id"));
    p.access_token = TRY(row.text("access_token"));
    p.institution_id = TRY(row.optional_text("institution_id"));
    p.institution_name = TRY(row.optional_text("institution_name"));
    p.status = TRY(row.text("status"));
    p.consent_expiration = TRY(row.optional_text("consent_expiration"));
    p.cursor = TRY(row.optional_text("cursor"));
    p.created_at = TRY(row.text("created_at"));
    p.updated_at = TRY(row.text("updated_at"));
    // The record keeps user_id, so it is read like the other required columns.
    p.user_id = TRY(row.text("user_id"));
    return p;
}

std::ostream& operator<<(std::ostream& out, const PlaidItem& item) {
    // An absent optional prints as the word none: a NULL institution_id gives
    // "institution_id=none".
    const auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("none"); };
    // The cursor's text is never printed, only whether one is stored; consent_expiration and the
    // two timestamps are left out.
    return out << "PlaidItem{id=" << item.id << ", item_id=" << item.item_id
               << ", access_token=" << log::redact_secret(item.access_token)
               << ", institution_id=" << opt(item.institution_id)
               << ", institution_name=" << opt(item.institution_name) << ", status=" << item.status
               << ", cursor=" << (item.cursor ? "set" : "none") << ", user_id=" << item.user_id << "}";
}

}  // namespace tavolen::models
