#pragma once
// A row of `plaid_items`: one linked Plaid connection. It holds the item's
// access token, a credential, so it has no JSON form and prints the token
// only as "<redacted N chars>".

#include <iosfwd>
#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::models {

struct PlaidItem {
    std::string id;
    std::string item_id;
    std::string access_token;
    std::optional<std::string> institution_id;
    std::optional<std::string> institution_name;
    std::string status;  // "active" or "login_required"
    std::optional<std::string> consent_expiration;
    std::optional<std::string> cursor;  // transactions-sync cursor after the last complete sync
    std::string created_at;
    std::string updated_at;
    std::string user_id;

    static Result<PlaidItem, db::DbError> from_row(const db::Row& row);

    bool operator==(const PlaidItem&) const = default;
};

// For logs and test failure messages; the access token stays hidden.
std::ostream& operator<<(std::ostream& out, const PlaidItem& item);

}  // namespace tavolen::models
