/*
 * Builds BillRow and CategoryRow from a database row by column name. Each TRY hands a failed
 * column read straight back as the error, so no half-filled row is returned.
 */
#include "summary/summary_rows.hpp"

namespace tavolen::summary {

Result<BillRow, db::DbError> BillRow::from_row(const db::Row& row) {
    BillRow bill;
    bill.merchant_name = TRY(row.optional_text("merchant_name"));
    bill.amount = TRY(row.real("amount"));
    bill.next_expected_date = TRY(row.optional_text("next_expected_date"));
    bill.frequency = TRY(row.optional_text("frequency"));
    return bill;
}

Result<CategoryRow, db::DbError> CategoryRow::from_row(const db::Row& row) {
    CategoryRow category;
    category.category_primary = TRY(row.optional_text("category_primary"));
    category.total = TRY(row.real("total"));
    return category;
}

}  // namespace tavolen::summary
