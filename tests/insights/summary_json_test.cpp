/*
 * Checks how a WeeklySummary is turned into JSON text and read back. `write_json` must produce
 * compact JSON with the keys in a fixed order, whole numbers written with `.0`, and negative zero
 * kept. `read_weekly_summary` must return an equal summary, accept integer and exponent numbers,
 * skip keys it does not know, and read a missing `frequency` as absent. Bad input must come back
 * as an error value that names the problem and gives its line and column, never as a crash.
 * `sample()` is the shared fixture; the error-case table edits its exact text.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "summary/summary_json.hpp"

namespace tavolen::summary {
namespace {

// The fixture covers the awkward cases in one value: a negative-zero field, a bill with an empty
// date and no frequency, and text holding an emoji, a newline, a quote and a backslash. The error
// tests search for pieces of this fixture's JSON, so changing any value here can break those
// searches.
WeeklySummary sample() {
    WeeklySummary s;
    s.period_start = "2026-03-16";
    s.period_end = "2026-03-22";
    // Negative zero compares equal to 0.0, so only the `signbit` checks in the round-trip tests
    // can tell whether this sign survived.
    s.net_cash_flow = -0.0;
    s.previous_week_cash_flow = 250.5;
    s.total_inflow = 2000.0;
    s.total_outflow = 1234.5;
    s.top_categories = {{"Food & Drink", 612.4, 450.0}, {"Other", 12.0, 0.0}};
    s.upcoming_bills = {{"Rent", 1500.0, "2026-03-20", std::string("MONTHLY")}, {"Unknown", 80.2, "", std::nullopt}};
    s.total_monthly_subscriptions = 1580.2;
    s.status = SummaryStatus::HeadsUp;
    s.notification_text = "📊 Your Week: $1,235 out · $2,000 in\nAll good — your accounts look healthy ✓ \"q\" \\";
    // Fractional seconds must pass through unchanged, and the tail string in the error test
    // repeats this value character for character.
    s.generated_at = "2026-03-18T08:00:00.123+00:00";
    return s;
}

// The expected text shows the writer's rules. Keys follow field order with no spaces, 12 becomes
// `12.0`, and -0.0 stays `-0.0`. An empty list is `[]`, an absent frequency is `null`, and the
// status is snake_case. The newline is escaped as `\n`, while `·` and `✓` are written as raw
// UTF-8.
TEST(SummaryJson, WritesKeysInOrderCompactWithFractionAndNegativeZero) {
    WeeklySummary s;
    s.period_start = "2026-03-16";
    s.period_end = "2026-03-22";
    s.net_cash_flow = -0.0;
    s.previous_week_cash_flow = 12.0;
    s.total_inflow = 0.0;
    s.total_outflow = -0.0;
    s.upcoming_bills = {{"Gym", 40.0, "2026-03-18", std::nullopt}};
    // Here 0.1 is expected back as `0.1`, not as a longer decimal expansion.
    s.total_monthly_subscriptions = 0.1;
    s.status = SummaryStatus::ActionNeeded;
    s.notification_text = "a\nb·✓";
    s.generated_at = "2026-03-18T08:00:00+00:00";
    EXPECT_EQ(
        write_json(s),
        "{\"period_start\":\"2026-03-16\",\"period_end\":\"2026-03-22\",\"net_cash_flow\":-0.0,"
        "\"previous_week_cash_flow\":12.0,\"total_inflow\":0.0,\"total_outflow\":-0.0,\"top_categories\":[],"
        "\"upcoming_bills\":[{\"merchant_name\":\"Gym\",\"amount\":40.0,\"date\":\"2026-03-18\",\"frequency\":null}],"
        "\"total_monthly_subscriptions\":0.1,\"status\":\"action_needed\",\"notification_text\":\"a\\nb·✓\","
        "\"generated_at\":\"2026-03-18T08:00:00+00:00\"}");
}

TEST(SummaryJson, RoundTripsExactlyIncludingNegativeZero) {
    WeeklySummary s = sample();
    auto back = read_weekly_summary(write_json(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    // `EXPECT_EQ` on the whole struct cannot catch a lost sign, because -0.0 == 0.0; `signbit`
    // can.
    EXPECT_TRUE(std::signbit(back->net_cash_flow));
    EXPECT_FALSE(std::signbit(back->previous_week_cash_flow));
    // Writing the read-back value again must give the same bytes, so read and write agree in both
    // directions.
    EXPECT_EQ(write_json(*back), write_json(s));

    // A default summary with one negative-zero field also has to round-trip.
    WeeklySummary empty;
    empty.total_outflow = -0.0;
    auto empty_back = read_weekly_summary(write_json(empty));
    ASSERT_TRUE(empty_back) << empty_back.error();
    EXPECT_EQ(*empty_back, empty);
    EXPECT_TRUE(empty_back->top_categories.empty());
    EXPECT_TRUE(std::signbit(empty_back->total_outflow));
}

TEST(SummaryJson, ReaderAcceptsAnyNumberFormAndSkipsUndeclaredKeys) {
    auto j = to_json(sample());
    std::string text = dump_compact(j);
    // Integers, exponents and the integer form of negative zero are all numbers.
    auto replace = [&](const std::string& from, const std::string& to) {
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"net_cash_flow\":-0.0", "\"net_cash_flow\":-0");
    // The inserted `extra` value nests arrays, objects and its own `net_cash_flow` key. The reader
    // must skip the whole value without taking the inner key as a duplicate or as a string for the
    // top-level field.
    replace("\"total_inflow\":2000.0",
            "\"total_inflow\":2e3,\"extra\":{\"a\":[1,{\"b\":null}],\"net_cash_flow\":\"x\"}");
    // This swap removes the `frequency` key from the second bill and adds an unknown key with
    // nested empty arrays in its place.
    replace("\"frequency\":null", "\"zzz\":[[[]]]");
    auto back = read_weekly_summary(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->total_inflow, 2000.0);
    EXPECT_TRUE(std::signbit(back->net_cash_flow));
    EXPECT_EQ(back->upcoming_bills[1].frequency, std::nullopt);
    // Equality with the untouched sample shows that `2e3` reads as 2000.0 and `-0` reads as
    // negative zero.
    EXPECT_EQ(*back, sample());
}

// Every number here is an integer, so f64 fields must accept integer forms. The bill has no
// `frequency` key at all.
TEST(SummaryJson, BillWithoutFrequencyKeyReadsAsAbsent) {
    auto back = read_weekly_summary(
        "{\"period_start\":\"a\",\"period_end\":\"b\",\"net_cash_flow\":1,\"previous_week_cash_flow\":2,"
        "\"total_inflow\":3,\"total_outflow\":4,\"top_categories\":[],"
        "\"upcoming_bills\":[{\"merchant_name\":\"Gym\",\"amount\":40,\"date\":\"2026-03-18\"}],"
        "\"total_monthly_subscriptions\":5,\"status\":\"heads_up\",\"notification_text\":\"n\",\"generated_at\":"
        "\"g\"}");
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->upcoming_bills.size(), 1u);
    EXPECT_EQ(back->upcoming_bills[0], (UpcomingBill{"Gym", 40.0, "2026-03-18", std::nullopt}));
    EXPECT_EQ(back->status, SummaryStatus::HeadsUp);
}

// Each case replaces the first place `from` appears in the sample's JSON, so `from` must occur in
// that text.
struct ReadError {
    const char* name;
    std::string from;  // replaced in the sample's text ...
    std::string to;    // ... by this
    std::string expected;
};

// Only the start of each message is compared (`rfind(expected, 0) == 0`), so the column number
// that follows is left unchecked.
TEST(SummaryJson, ReaderErrorsNameTheProblemAndWhereReadingStopped) {
    const std::string base = write_json(sample());
    // This is the exact end of the sample's JSON; replacing it with `}` drops the last field.
    const std::string tail = ",\"generated_at\":\"2026-03-18T08:00:00.123+00:00\"}";
    // The duplicate case puts a second `period_start` just before `period_end`. The bill case
    // removes the empty date, which belongs only to the second bill. The map case keeps the
    // original array under an extra key `x`, so the text stays well-formed JSON.
    const std::vector<ReadError> cases = {
        {"missing generated_at", tail, "}", "missing field `generated_at` at line 1 column "},
        {"status capitalised", "\"status\":\"heads_up\"", "\"status\":\"Fine\"",
         "unknown variant `Fine`, expected one of `fine`, `heads_up`, `action_needed` at line 1 column "},
        {"duplicate key", "\"period_end\":", "\"period_start\":\"x\",\"period_end\":",
         "duplicate field `period_start` at line 1 column "},
        {"text as number", "\"period_end\":\"2026-03-22\"", "\"period_end\":7",
         "invalid type: integer `7`, expected a string at line 1 column "},
        {"number as text", "\"total_inflow\":2000.0", "\"total_inflow\":\"2000\"",
         "invalid type: string \"2000\", expected f64 at line 1 column "},
        {"category not an object", "[{\"category\":\"Food & Drink\"", "[3,{\"category\":\"Food & Drink\"",
         "invalid type: integer `3`, expected struct CategorySpending at line 1 column "},
        {"category missing amount", "\"category\":\"Other\",\"amount\":12.0,", "\"category\":\"Other\",",
         "missing field `amount` at line 1 column "},
        {"bill missing date", "\"date\":\"\",", "", "missing field `date` at line 1 column "},
        {"list as object", "\"upcoming_bills\":[", "\"upcoming_bills\":{\"a\":1},\"x\":[",
         "invalid type: map, expected a sequence at line 1 column "},
    };
    for (const auto& c : cases) {
        std::string text = base;
        auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        auto result = read_weekly_summary(text);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().rfind(c.expected, 0), 0u) << c.name << ": " << result.error();
    }
}

// The position is the last character of the offending token. In `{"status":"nope"}` the value
// spans columns 11 to 16, so the error says 16. In `{"period_start":12}` the digit `2` sits at
// column 18. The top-level `[` is at column 1.
TEST(SummaryJson, ErrorPositionCountsLinesAndColumns) {
    auto top = read_weekly_summary("[]");
    ASSERT_FALSE(top);
    EXPECT_EQ(top.error(), "invalid type: sequence, expected struct WeeklySummary at line 1 column 1");

    // The missing-field error points just past the closing brace.
    auto missing = read_weekly_summary("{\n  \"period_start\": \"a\"\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `period_end` at line 3 column 1");

    auto variant = read_weekly_summary("{\"status\":\"nope\"}");
    ASSERT_FALSE(variant);
    EXPECT_EQ(variant.error(),
              "unknown variant `nope`, expected one of `fine`, `heads_up`, `action_needed` at line 1 column 16");

    auto number = read_weekly_summary("{\"period_start\":12}");
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error(), "invalid type: integer `12`, expected a string at line 1 column 18");
}

// The bad inputs cover: empty text, an unclosed object, a missing value, trailing junk, a
// truncated document, a partial literal, a number beyond the f64 range and 100000 nested brackets.
// Each must fail with a position instead of crashing or overflowing the stack.
TEST(SummaryJson, MalformedInputIsAnErrorNotACrash) {
    const std::string good = write_json(sample());
    for (std::string bad : {std::string(), std::string("{"), std::string("{\"period_start\":"), good + "x",
                            good.substr(0, good.size() / 2), std::string("nul"), std::string("{\"a\":1e999}"),
                            std::string(100000, '[')}) {
        auto result = read_weekly_summary(bad);
        ASSERT_FALSE(result) << bad.substr(0, 40);
        EXPECT_NE(result.error().find(" at line "), std::string::npos) << result.error();
    }
}

}  // namespace
}  // namespace tavolen::summary
