/*
 * Reads one number from the first column of the query's first row, taking REAL as it is and
 * widening INTEGER to double; no row, an empty row or any other storage class becomes a DbError.
 */
#include "db/real_query.hpp"

#include <string>

namespace tavolen::db {

Result<double, DbError> fetch_real_with(Pool& pool, std::string_view sql, const Params& params) {
    auto row = TRY(pool.fetch_first_row(sql, params));
    if (!row) return fail(DbError::of(DbError::Kind::RowNotFound, "the query answered no row"));
    // Guards the at(0) call below, whose index the caller must keep under size().
    if (row->size() == 0) return fail(DbError::of(DbError::Kind::ColumnNotFound, "the query answered no column"));
    const Value& value = row->at(0);
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return fail(DbError::of(DbError::Kind::ColumnDecode, "\"" + row->columns().front() + "\": expected real, found " +
                                                             std::string(storage_class_name(value))));
}

}  // namespace tavolen::db
