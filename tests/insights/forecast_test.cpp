/*
 * Tests the month-end cash forecast: month_end's calendar arithmetic, and compute_forecast against
 * a seeded store with the clock pinned by ScopedClock. The forecast is the depository cash less
 * the upcoming bills: active outflow streams whose next expected date falls by the last day of the
 * local month, or lies recently past (17 days late counts, 46 does not). The period end is that
 * last day, in the local time given by the pinned clock's offset, so the month can differ from the
 * UTC one on either side.
 */
#include <gtest/gtest.h>

#include "common/time_format.hpp"
#include "forecast/forecast.hpp"
#include "seeded_store.hpp"
#include "summary/summary_json.hpp"

namespace tavolen::forecast {
namespace {

using testing::kLocalUser;
using testing::SeededStore;
using testing::StreamSeed;

// Pins the given UTC instant with a local offset; the string must parse, since the optional is
// dereferenced unchecked.
std::shared_ptr<FixedClock> at(const char* utc, std::chrono::seconds offset = std::chrono::seconds(0)) {
    return std::make_shared<FixedClock>(*parse_rfc3339(utc), offset);
}

TEST(MonthEnd, LastDayOfTheMonth) {
    // Covers a day already at its month's end, a leap and a common February, a 30-day month and
    // mid-month days.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2026-12-31", "2026-12-31"}, {"2026-12-01", "2026-12-31"}, {"2024-02-10", "2024-02-29"},
        {"2026-02-01", "2026-02-28"}, {"2026-04-30", "2026-04-30"}, {"2026-01-15", "2026-01-31"},
    };
    for (const auto& [given, end] : cases) EXPECT_EQ(format_date(month_end(*parse_date(given))), end) << given;
}

TEST(Forecast, EmptyStoreIsZeroUntilTheMonthsEnd) {
    ScopedClock pinned(at("2026-03-18T12:00:00Z"));
    SeededStore store;
    auto forecast = compute_forecast(store.pool(), kLocalUser);
    ASSERT_TRUE(forecast) << forecast.error().display();
    // The fields are available after bills, total upcoming and period end, in the order of the
    // JSON keys below.
    EXPECT_EQ(*forecast, (ForecastResponse{0.0, 0.0, "2026-03-31"}));
    // Zero still prints as 0.0, so whole amounts keep their decimal point in the JSON.
    EXPECT_EQ(summary::dump_compact(to_json(*forecast)),
              "{\"available_after_bills\":0.0,\"total_upcoming\":0.0,\"period_end\":\"2026-03-31\"}");
}

TEST(Forecast, CashLessBillsDueByMonthEndIncludingOverdueOnesWithinAPeriod) {
    // 22:30 UTC on 31 March is already 1 April at UTC+2: the month is April.
    ScopedClock pinned(at("2026-03-31T22:30:00Z", std::chrono::hours(2)));
    SeededStore store;
    // Available 1000.25 is the cash; the current 9999 is not used because an available balance
    // exists.
    store.add_account("depository", 1000.25, 9999);
    store.add_account("depository", std::nullopt);  // no balance at all: adds nothing
    store.add_account("credit", 700);
    store.add_account("investment", 20000);
    store.add_stream({"Due at month end", 100, "2026-04-30"});
    store.add_stream({"Next month", 1000, "2026-05-01"});
    store.add_stream({"Overdue", 40.5, "2026-03-15"});  // 17 days late: still to be paid
    store.add_stream({"Stale", 500, "2026-02-14"});     // 46 days: its next month would have come
    store.add_stream({"Refund-shaped", -60, "2026-04-10"});
    store.add_stream({"Inactive", 300, "2026-04-10", "MONTHLY", "outflow", false});
    store.add_stream({"Salary", 3000, "2026-04-10", "MONTHLY", "inflow"});
    store.add_stream({"Undated", 80, std::nullopt});

    auto forecast = compute_forecast(store.pool(), kLocalUser);
    ASSERT_TRUE(forecast) << forecast.error().display();
    EXPECT_EQ(forecast->period_end, "2026-04-30");
    // 100 + 40.5 + 60: the negative stream counts by its magnitude, while next month's, stale,
    // inactive, inflow and undated streams are left out.
    EXPECT_DOUBLE_EQ(forecast->total_upcoming, 200.5);
    // 1000.25 - 200.5; the credit and investment balances are not cash.
    EXPECT_DOUBLE_EQ(forecast->available_after_bills, 799.75);
}

TEST(Forecast, ACheckingAccountWithoutAnAvailableBalanceCountsItsCurrentOne) {
    ScopedClock pinned(at("2026-03-18T12:00:00Z"));
    SeededStore store;
    store.add_account("depository", 300, std::nullopt);  // available, no current
    store.add_account("depository", std::nullopt, 700);  // current, no available (Plaid: normal for some banks)
    store.add_stream({"Rent", 400, "2026-03-20"});
    auto forecast = compute_forecast(store.pool(), kLocalUser);
    ASSERT_TRUE(forecast) << forecast.error().display();
    EXPECT_EQ(*forecast, (ForecastResponse{600.0, 400.0, "2026-03-31"}));  // 300 + 700 - 400
}

TEST(Forecast, LocalDateBehindUtcKeepsThePreviousMonth) {
    // 03:00 UTC on 1 April is still 31 March at UTC-5.
    ScopedClock pinned(at("2026-04-01T03:00:00Z", -std::chrono::hours(5)));
    SeededStore store;
    store.add_account("depository", 100);
    store.add_stream({"Rent", 150, "2026-03-31"});
    store.add_stream({"Phone", 30, "2026-04-01"});
    auto forecast = compute_forecast(store.pool(), kLocalUser);
    ASSERT_TRUE(forecast);
    // Rent on 31 March is due in the local month and the 1 April bill is not; the result may go
    // below zero, 100 - 150 = -50.
    EXPECT_EQ(*forecast, (ForecastResponse{-50.0, 150.0, "2026-03-31"}));
}

TEST(Forecast, OnlyTheUsersOwnRows) {
    ScopedClock pinned(at("2026-03-18T12:00:00Z"));
    SeededStore store;
    store.add_account("depository", 500, std::nullopt, "11111111-1111-4111-8111-111111111111");
    store.add_stream({"Rent", 150, "2026-03-20"});
    // Moves every stream to the other user; with that user's account too, the local user has
    // nothing left to count.
    store.exec("UPDATE recurring_transactions SET user_id = '11111111-1111-4111-8111-111111111111'");
    auto forecast = compute_forecast(store.pool(), kLocalUser);
    ASSERT_TRUE(forecast);
    EXPECT_EQ(*forecast, (ForecastResponse{0.0, 0.0, "2026-03-31"}));
}

}  // namespace
}  // namespace tavolen::forecast
