#pragma once
// A row of `accounts`: one bank, card or investment account from Plaid or SimpleFIN.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::models {

struct Account {
    std::string id;
    std::optional<std::string> plaid_account_id;  // Plaid account_id, or the SimpleFIN account id
    std::optional<std::string> plaid_item_id;     // Plaid item_id of the connection; absent for SimpleFIN
    std::string name;
    std::optional<std::string> official_name;
    std::string type;
    std::optional<std::string> subtype;
    std::optional<std::string> mask;
    std::optional<std::string> institution_name;
    std::optional<double> current_balance;
    std::optional<double> available_balance;
    std::optional<std::string> currency_code;
    std::string source;  // "plaid" or "simplefin"
    std::string created_at;
    std::string updated_at;

    // Reads the named columns of a `SELECT *` row; others (user_id) are ignored.
    static Result<Account, db::DbError> from_row(const db::Row& row);
    // Every field, in declaration order.
    nlohmann::ordered_json to_json() const;

    bool operator==(const Account&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const Account& a) { j = a.to_json(); }

}  // namespace tavolen::models
