/*
 * Decodes a Row's columns by name into typed values. Each typed accessor pairs a required or
 * optional reader with a converter and the wording used in errors. The reader looks the column up
 * through value(), deals with NULL, and turns an empty answer from the converter into a
 * ColumnDecode error that names the column, the expected kind and the stored class. Lookup
 * failures pass through unchanged as ColumnNotFound.
 */
#include "db/row.hpp"

#include <type_traits>

namespace tavolen::db {
namespace {

// Builds the quoted column, then the expected wording, then the found class, e.g. "amount":
// expected a real number, found text.
DbError decode_error(std::string_view column, std::string_view expected, const Value& found) {
    return DbError::of(DbError::Kind::ColumnDecode, "\"" + std::string(column) + "\": expected " +
                                                        std::string(expected) + ", found " +
                                                        std::string(storage_class_name(found)));
}

// Reads a column that may be NULL; `convert` returns nullptr when the storage
// class does not fit.
template <typename T, typename Convert>
Result<std::optional<T>, DbError> read_optional(const Row& row, std::string_view column, std::string_view expected,
                                                Convert convert) {
    const Value* v = TRY(row.value(column));
    // NULL is a valid answer here and returns an empty optional before the converter runs, so
    // converters never see Null on this path.
    if (std::holds_alternative<Null>(*v)) return std::optional<T>();
    std::optional<T> out = convert(*v);
    if (!out) return fail(decode_error(column, expected, *v));
    return out;
}

template <typename T, typename Convert>
Result<T, DbError> read_required(const Row& row, std::string_view column, std::string_view expected,
                                 Convert convert) {
    const Value* v = TRY(row.value(column));
    // A NULL in a required read skips the converter and falls into the same ColumnDecode error as
    // a mismatched class, reported as found NULL.
    std::optional<T> out = std::holds_alternative<Null>(*v) ? std::nullopt : convert(*v);
    if (!out) return fail(decode_error(column, expected, *v));
    return std::move(*out);
}

std::optional<std::string> as_text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::nullopt;
}

std::optional<std::int64_t> as_int64(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::nullopt;
}

// An integer widens to double, so a COALESCE(SUM(x), 0) that yields INTEGER still reads as real.
std::optional<double> as_real(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

// Only INTEGER counts as a flag: 0 is false and any other integer is true, while a REAL or a TEXT
// such as "1" fails.
std::optional<bool> as_bool(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    return std::nullopt;
}

std::optional<Blob> as_blob(const Value& v) {
    if (const auto* b = std::get_if<Blob>(&v)) return *b;
    return std::nullopt;
}

constexpr std::string_view kText = "text";
constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kReal = "a real number";
constexpr std::string_view kFlag = "an integer flag";
constexpr std::string_view kBlob = "a blob";

}  // namespace

// The cases follow the alternative order of Value (Null, int64, double, string, Blob), so index 4
// reports blob.
std::string_view storage_class_name(const Value& value) {
    switch (value.index()) {
    case 0: return "NULL";
    case 1: return "integer";
    case 2: return "real";
    case 3: return "text";
    default: return "blob";
    }
}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// Scans positions in order and stops at the shorter of the name list and the values, so a
// mismatched Row never reads past values_; with duplicate names the first match wins.
Result<const Value*, DbError> Row::value(std::string_view column) const {
    for (std::size_t i = 0; i < columns_->size() && i < values_.size(); ++i)
        if ((*columns_)[i] == column) return &values_[i];
    return fail(DbError::of(DbError::Kind::ColumnNotFound, "\"" + std::string(column) + "\""));
}

Result<std::string, DbError> Row::text(std::string_view c) const {
    return read_required<std::string>(*this, c, kText, as_text);
}
Result<std::optional<std::string>, DbError> Row::optional_text(std::string_view c) const {
    return read_optional<std::string>(*this, c, kText, as_text);
}
Result<std::int64_t, DbError> Row::int64(std::string_view c) const {
    return read_required<std::int64_t>(*this, c, kInteger, as_int64);
}
Result<std::optional<std::int64_t>, DbError> Row::optional_int64(std::string_view c) const {
    return read_optional<std::int64_t>(*this, c, kInteger, as_int64);
}
Result<double, DbError> Row::real(std::string_view c) const {
    return read_required<double>(*this, c, kReal, as_real);
}
Result<std::optional<double>, DbError> Row::optional_real(std::string_view c) const {
    return read_optional<double>(*this, c, kReal, as_real);
}
Result<bool, DbError> Row::boolean(std::string_view c) const {
    return read_required<bool>(*this, c, kFlag, as_bool);
}
Result<std::optional<bool>, DbError> Row::optional_boolean(std::string_view c) const {
    return read_optional<bool>(*this, c, kFlag, as_bool);
}
Result<Blob, DbError> Row::blob(std::string_view c) const {
    return read_required<Blob>(*this, c, kBlob, as_blob);
}

}  // namespace tavolen::db
