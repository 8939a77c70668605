#pragma once
// The rows that the weekly summary's queries read, by column name.

#include <optional>
#include <string>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::summary {

// One row of the upcoming-bills query.
struct BillRow {
    std::optional<std::string> merchant_name;
    double amount = 0.0;
    std::optional<std::string> next_expected_date;
    std::optional<std::string> frequency;

    static Result<BillRow, db::DbError> from_row(const db::Row& row);
};

// One row of a spending-by-category query; an absent code is the group of
// transactions without any category.
struct CategoryRow {
    std::optional<std::string> category_primary;
    double total = 0.0;

    static Result<CategoryRow, db::DbError> from_row(const db::Row& row);
};

}  // namespace tavolen::summary
