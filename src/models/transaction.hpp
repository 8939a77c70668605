#pragma once
// A row of `transactions`: one booked or pending transaction of an account.
// Amounts carry Plaid's sign: positive is money out.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::models {

struct Transaction {
    std::string id;
    std::optional<std::string> plaid_transaction_id;
    std::string account_id;
    double amount = 0;
    std::string date;  // "%Y-%m-%d"
    std::string name;
    std::optional<std::string> merchant_name;
    std::optional<std::string> category_primary;
    std::optional<std::string> category_detailed;
    bool pending = false;
    std::optional<std::string> llm_category;
    std::optional<std::string> llm_reviewed_at;
    std::string created_at;
    std::string updated_at;

    static Result<Transaction, db::DbError> from_row(const db::Row& row);
    // Every field, in declaration order (not the table's column order).
    nlohmann::ordered_json to_json() const;

    bool operator==(const Transaction&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const Transaction& t) { j = t.to_json(); }

}  // namespace tavolen::models
