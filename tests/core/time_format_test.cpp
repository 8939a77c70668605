/*
 * Tests the UTC time helpers and the UUID generator. It covers RFC 3339 output with trimmed
 * fractions, whole-second output with Z, strict date parsing with a round trip, RFC 3339 parsing
 * with offsets, and the shape of version-4 UUIDs.
 */
#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "common/uuid.hpp"

namespace tavolen {
namespace {

using namespace std::chrono;

// time_point_cast truncates any frac finer than SysTime's tick.
SysTime at(int y, unsigned m, unsigned d, int h, int mi, int s, nanoseconds frac = nanoseconds(0)) {
    return time_point_cast<SysTime::duration>(date::sys_days(date::year{y} / date::month{m} / date::day{d}) + hours(h) +
                                              minutes(mi) + seconds(s) + frac);
}

TEST(TimeFormat, Rfc3339UsesAsManyFractionDigitsAsNeeded) {
    EXPECT_EQ(rfc3339_utc(at(2026, 1, 5, 8, 0, 0)), "2026-01-05T08:00:00+00:00");
    // Zeros are kept within a group of three digits: 120 ms prints as .120, not .12.
    EXPECT_EQ(rfc3339_utc(at(2026, 1, 5, 8, 0, 0, milliseconds(120))), "2026-01-05T08:00:00.120+00:00");
    EXPECT_EQ(rfc3339_utc(at(2026, 1, 5, 8, 0, 0, microseconds(123456))), "2026-01-05T08:00:00.123456+00:00");
    EXPECT_EQ(rfc3339_utc(at(2026, 1, 5, 8, 0, 0, nanoseconds(123456789))), "2026-01-05T08:00:00.123456789+00:00");
    // 999 ms is cut off, not rounded up to the next second.
    EXPECT_EQ(iso_seconds_z(at(2026, 1, 5, 8, 0, 0, milliseconds(999))), "2026-01-05T08:00:00Z");
}

TEST(TimeFormat, StrictDates) {
    EXPECT_TRUE(parse_date("2024-02-29"));
    // One-digit months, month 13, missing hyphens, trailing text, empty input and a February 29
    // outside a leap year are all refused.
    for (const char* bad : {"2023-02-29", "2024-2-29", "2024-13-01", "20240101", "2024-01-01x", "", "abcd-ef-gh"})
        EXPECT_FALSE(parse_date(bad)) << bad;
    // A year below 1000 keeps its leading zero, four digits in and out.
    EXPECT_EQ(format_date(*parse_date("0999-01-02")), "0999-01-02");
}

TEST(TimeFormat, ParsesRfc3339WithOffsets) {
    EXPECT_EQ(parse_rfc3339("2026-01-05T08:00:00+00:00"), at(2026, 1, 5, 8, 0, 0));
    // The offset is subtracted: 10:00 at +02:00 is 08:00 UTC, the same instant as the line above.
    EXPECT_EQ(parse_rfc3339("2026-01-05T10:00:00+02:00"), at(2026, 1, 5, 8, 0, 0));
    EXPECT_EQ(parse_rfc3339("2026-01-05T08:00:00.5Z"), at(2026, 1, 5, 8, 0, 0, milliseconds(500)));
    EXPECT_FALSE(parse_rfc3339("2026-01-05 08:00:00"));
    EXPECT_FALSE(parse_rfc3339("yesterday"));
}

TEST(Uuid, Version4LowercaseHyphenated) {
    auto id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, so it holds the version digit.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(id, new_uuid_v4());
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-');
}

}  // namespace
}  // namespace tavolen
