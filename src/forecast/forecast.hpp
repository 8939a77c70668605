#pragma once
// How much cash is left at the end of this (local) month once the recurring
// bills due by then are paid.

#include <string>
#include <string_view>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace tavolen::forecast {

struct ForecastResponse {
    double available_after_bills = 0.0;
    double total_upcoming = 0.0;
    std::string period_end;  // "%Y-%m-%d"

    bool operator==(const ForecastResponse&) const = default;
};

nlohmann::ordered_json to_json(const ForecastResponse& forecast);

// The last day of the month that contains `day`.
date::year_month_day month_end(date::year_month_day day);

// Reads today from the process clock in the machine's local time zone.
AppResult<ForecastResponse> compute_forecast(db::Pool& pool, std::string_view user_id);

}  // namespace tavolen::forecast
