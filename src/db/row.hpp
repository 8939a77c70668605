#pragma once
// One result row, read by column name. Typed reads fail with a DbError that
// names the column: a missing column is ColumnNotFound, a NULL in a required
// read or a value of another storage class is ColumnDecode.
//
//   auto name = TRY(row.text("name"));                      // TEXT, not NULL
//   auto mask = TRY(row.optional_text("mask"));             // TEXT or NULL
//   auto amount = TRY(row.real("amount"));                  // REAL (or INTEGER)
//   auto pending = TRY(row.boolean("pending"));             // INTEGER, 0 is false

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_error.hpp"
#include "db/value.hpp"
#include "error/result.hpp"

namespace tavolen::db {

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const { return *columns_; }
    // The raw value of a column, or ColumnNotFound.
    Result<const Value*, DbError> value(std::string_view column) const;
    // The raw value at a position; the caller keeps index < size().
    const Value& at(std::size_t index) const { return values_[index]; }

    Result<std::string, DbError> text(std::string_view column) const;
    Result<std::optional<std::string>, DbError> optional_text(std::string_view column) const;
    Result<std::int64_t, DbError> int64(std::string_view column) const;
    Result<std::optional<std::int64_t>, DbError> optional_int64(std::string_view column) const;
    // REAL columns; an INTEGER value (e.g. from COALESCE(SUM(x), 0)) reads as its double.
    Result<double, DbError> real(std::string_view column) const;
    Result<std::optional<double>, DbError> optional_real(std::string_view column) const;
    // Flags stored as integers: 0 is false, any other integer true.
    Result<bool, DbError> boolean(std::string_view column) const;
    Result<std::optional<bool>, DbError> optional_boolean(std::string_view column) const;
    Result<Blob, DbError> blob(std::string_view column) const;

    // The same reads by type, for generic code: get<std::optional<double>>("x").
    template <typename T>
    Result<T, DbError> get(std::string_view column) const;

private:
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<Value> values_;
};

template <>
inline Result<std::string, DbError> Row::get(std::string_view c) const { return text(c); }
template <>
inline Result<std::optional<std::string>, DbError> Row::get(std::string_view c) const { return optional_text(c); }
template <>
inline Result<std::int64_t, DbError> Row::get(std::string_view c) const { return int64(c); }
template <>
inline Result<std::optional<std::int64_t>, DbError> Row::get(std::string_view c) const { return optional_int64(c); }
template <>
inline Result<double, DbError> Row::get(std::string_view c) const { return real(c); }
template <>
inline Result<std::optional<double>, DbError> Row::get(std::string_view c) const { return optional_real(c); }
template <>
inline Result<bool, DbError> Row::get(std::string_view c) const { return boolean(c); }
template <>
inline Result<std::optional<bool>, DbError> Row::get(std::string_view c) const { return optional_boolean(c); }
template <>
inline Result<Blob, DbError> Row::get(std::string_view c) const { return blob(c); }

}  // namespace tavolen::db
