#pragma once
// What a recurring stream's Plaid frequency means for the figures: how much
// a month one occurrence comes to, and how long a stream may stay overdue
// before its predicted date is a stale guess rather than a bill to pay.

#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "error/result.hpp"

namespace tavolen::recurring {

// How many times a month a stream of that frequency occurs: WEEKLY 52/12,
// BIWEEKLY 26/12, SEMI_MONTHLY 2, MONTHLY 1, ANNUALLY 1/12; any other name,
// or none, 1.
double occurrences_per_month(const std::optional<std::string>& frequency);

// The longest gap between two occurrences, in days: a bill overdue by this
// much would already have been followed by the next one. WEEKLY 7, BIWEEKLY
// 14, SEMI_MONTHLY 16 (the 15th to the 1st of a 31-day month), MONTHLY 31
// (the longest month), ANNUALLY 366 (a leap year); any other name, or none, 31.
int period_days(const std::optional<std::string>& frequency);

// The columns of a stream that the money figures read.
struct StreamAmount {
    double amount = 0.0;
    std::optional<std::string> frequency;
    std::optional<std::string> next_expected_date;

    static Result<StreamAmount, db::DbError> from_row(const db::Row& row);
};

// The sum of the streams' absolute amounts, each converted to a month.
double monthly_total(const std::vector<StreamAmount>& streams);

// True while the stream's next date is after `today` less one period of its
// frequency: not yet due, or overdue by less than a period. Dates compare as
// their "%Y-%m-%d" text, as the queries compare them; none is never due.
bool still_due(const StreamAmount& stream, date::year_month_day today);

}  // namespace tavolen::recurring
