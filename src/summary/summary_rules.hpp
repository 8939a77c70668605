#pragma once
// The decisions of the weekly summary, kept apart from the queries that
// feed them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <date/date.h>

#include "summary/summary_types.hpp"

namespace tavolen::summary {

// (Monday, Sunday) of the week that contains `day`.
std::pair<date::year_month_day, date::year_month_day> week_boundaries(date::year_month_day day);

// Sum of the bills' amounts, starting from -0.0 so that no bills stays -0.0.
double bills_total(const std::vector<UpcomingBill>& bills);

// What the status and the stress signal look at besides the summary.
struct StatusInputs {
    double depository_cash = 0.0;
    double bills_total = -0.0;
    bool has_bills = false;
    double previous_week_total = -0.0;
    double total_outflow = -0.0;
    const std::vector<CategorySpending>* top_categories = nullptr;
};

// The bills due within the window take a large share of the cash, or the
// cash is already overdrawn while bills fall due.
bool bills_threaten_cash(double depository_cash, double bills_total, bool has_bills);

SummaryStatus decide_status(const StatusInputs& in);

bool is_stressed(const WeeklySummary& summary, double depository_cash);

// Whole weeks from the sign-up date to `day`; a sign-up after `day` is 0.
std::uint64_t weeks_between(date::year_month_day signup, date::year_month_day day);

// The sign-up date of a stored creation time: the database's own
// "%Y-%m-%d %H:%M:%S", else RFC 3339 with offset (its date as written).
std::optional<date::year_month_day> signup_date(std::string_view created_at);

}  // namespace tavolen::summary
