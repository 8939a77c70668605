#pragma once

#include <string_view>

#include <date/date.h>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::summary {

// The summary of the Monday-to-Sunday week containing `day`, read from the
// store (nothing is written). Any failed query is the Database error.
AppResult<WeeklySummary> generate_weekly_summary(db::Pool& pool, std::string_view user_id, date::year_month_day day);

}  // namespace tavolen::summary
