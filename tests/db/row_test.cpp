/*
 * Tests `Row`'s typed accessors on a fixed row holding one value of each kind. Required and
 * optional reads are compared, along with the conversions that are allowed: integer to real, and
 * integer to boolean. Failures must give the error kind and a message naming the column, the
 * expected type and the type found.
 */
#include <gtest/gtest.h>

#include "db/row.hpp"

namespace tavolen::db {
namespace {

// Values match column names by position: `t` text, `n` NULL, `i` 7, `r` 2.5, `b` blob, `z` 0.
Row sample_row() {
    auto columns = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"t", "n", "i", "r", "b", "z"});
    return Row(columns, {Value(std::string("hello")), Value(Null{}), Value(std::int64_t{7}), Value(2.5),
                         Value(Blob{1, 2, 3}), Value(std::int64_t{0})});
}

TEST(Row, TypedReadsOfMatchingColumns) {
    Row row = sample_row();
    EXPECT_EQ(row.text("t").value(), "hello");
    EXPECT_EQ(row.optional_text("t").value(), "hello");
    // An optional read of NULL succeeds with `nullopt`, while the required `text("n")` below
    // fails.
    EXPECT_EQ(row.optional_text("n").value(), std::nullopt);
    EXPECT_EQ(row.int64("i").value(), 7);
    EXPECT_EQ(row.optional_int64("n").value(), std::nullopt);
    EXPECT_DOUBLE_EQ(row.real("r").value(), 2.5);
    EXPECT_DOUBLE_EQ(row.real("i").value(), 7.0);  // integer sums read as doubles
    EXPECT_EQ(row.optional_real("n").value(), std::nullopt);
    // Boolean reads accept integers, with nonzero as true and 0 as false. NULL and real values are
    // rejected below.
    EXPECT_TRUE(row.boolean("i").value());
    EXPECT_FALSE(row.boolean("z").value());
    EXPECT_EQ(row.blob("b").value(), (Blob{1, 2, 3}));
    EXPECT_EQ(row.get<std::optional<double>>("r").value(), 2.5);
}

TEST(Row, FailedReadsNameTheColumn) {
    Row row = sample_row();
    auto missing = row.text("missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DbError::Kind::ColumnNotFound);
    EXPECT_EQ(missing.error().display(), "no column named \"missing\"");

    auto null_required = row.text("n");
    ASSERT_FALSE(null_required);
    EXPECT_EQ(null_required.error().kind(), DbError::Kind::ColumnDecode);
    EXPECT_EQ(null_required.error().display(), "cannot decode column \"n\": expected text, found NULL");

    EXPECT_EQ(row.int64("t").error().display(), "cannot decode column \"t\": expected an integer, found text");
    EXPECT_EQ(row.real("t").error().display(), "cannot decode column \"t\": expected a real number, found text");
    EXPECT_EQ(row.boolean("n").error().display(),
              "cannot decode column \"n\": expected an integer flag, found NULL");
    EXPECT_EQ(row.boolean("r").error().display(),
              "cannot decode column \"r\": expected an integer flag, found real");
    // An optional read still checks the type. It only relaxes NULL, so an integer column fails as
    // text.
    EXPECT_EQ(row.optional_text("i").error().display(),
              "cannot decode column \"i\": expected text, found integer");
    EXPECT_EQ(row.int64("r").error().kind(), DbError::Kind::ColumnDecode);  // no silent truncation
}

}  // namespace
}  // namespace tavolen::db
