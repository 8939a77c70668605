#pragma once
// Text forms of instants and dates used in stored rows and JSON.

#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace tavolen {

// RFC 3339 in UTC with "+00:00" and as many fractional digits as the value
// needs (none, 3, 6 or 9): "2026-01-05T08:00:00.123+00:00".
std::string rfc3339_utc(SysTime t);
// "%Y-%m-%dT%H:%M:%SZ", seconds precision.
std::string iso_seconds_z(SysTime t);
// "%Y-%m-%d".
std::string format_date(date::year_month_day d);
// Strict "%Y-%m-%d" (four-digit year, two-digit month and day, a real date).
std::optional<date::year_month_day> parse_date(std::string_view text);
// RFC 3339 with any offset, to a UTC instant; nullopt when malformed.
std::optional<SysTime> parse_rfc3339(std::string_view text);

// The current UTC time as rfc3339_utc, from the process clock.
inline std::string now_rfc3339() { return rfc3339_utc(clock().now_utc()); }

}  // namespace tavolen
