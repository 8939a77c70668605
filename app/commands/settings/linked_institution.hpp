#pragma once
// One linked Plaid item as the settings page lists it.

#include <cstdint>
#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"
#include "platform/json.hpp"

namespace tavolen_lib::commands::settings {

struct LinkedInstitution {
    std::string item_id;  // Plaid's item id, not the row's id
    std::optional<std::string> institution_name;
    std::int64_t account_count = 0;  // accounts whose plaid_item_id is item_id
    std::string status;              // "active" or "login_required"

    // From a row of item_id, institution_name, status, account_count.
    static tavolen::Result<LinkedInstitution, tavolen::db::DbError> from_row(const tavolen::db::Row& row);
    bool operator==(const LinkedInstitution&) const = default;
};

// Keys in field order: account_count before status.
void to_json(Json& j, const LinkedInstitution& institution);

}  // namespace tavolen_lib::commands::settings
