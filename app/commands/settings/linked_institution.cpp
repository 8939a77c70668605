/*
 * Maps one result row into a LinkedInstitution, and the struct into a JSON object for the settings
 * page.
 */
#include "commands/settings/linked_institution.hpp"

namespace tavolen_lib::commands::settings {

tavolen::Result<LinkedInstitution, tavolen::db::DbError> LinkedInstitution::from_row(const tavolen::db::Row& row) {
    LinkedInstitution out;
    out.item_id = TRY(row.text("item_id"));
    out.institution_name = TRY(row.optional_text("institution_name"));
    out.status = TRY(row.text("status"));
    out.account_count = TRY(row.int64("account_count"));
    return out;
}

void to_json(Json& j, const LinkedInstitution& institution) {
    j = Json::object();
    j["item_id"] = institution.item_id;
    // A missing name becomes JSON null rather than an absent key, so every object carries all four
    // keys.
    j["institution_name"] = institution.institution_name ? Json(*institution.institution_name) : Json(nullptr);
    j["account_count"] = institution.account_count;
    j["status"] = institution.status;
}

}  // namespace tavolen_lib::commands::settings
