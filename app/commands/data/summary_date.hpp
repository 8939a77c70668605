#pragma once
// The date argument of get_weekly_summary: "%Y-%m-%d" with a year of one to
// four digits and a month and day of one or two. A text that does not parse
// is described by one of
//   "premature end of input"            the text ends before the date does
//   "trailing input"                    characters follow a complete date
//   "input contains invalid characters" a character that does not fit the format
//   "input is out of range"             no such month or day in the calendar, or a
//                                       date whose Monday-to-Sunday week leaves
//                                       the years 0001 to 9999

#include <string>
#include <string_view>

#include <date/date.h>

#include "error/result.hpp"

namespace tavolen_lib::commands::data {

tavolen::Result<date::year_month_day, std::string> parse_summary_date(std::string_view text);

}  // namespace tavolen_lib::commands::data
