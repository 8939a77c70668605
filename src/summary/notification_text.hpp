#pragma once
// The short text of the weekly notification, also shown in the web
// interface and kept in the summary history.

#include <cstdint>
#include <string>

#include "summary/summary_types.hpp"

namespace tavolen::summary {

// Whole dollars without sign, thousands grouped: -1234.5 -> "$1,235".
std::string money(double amount);

// Lines joined by "\n": header, then either the category, bills and status
// lines, or, when `stressed`, the short list of what to focus on.
std::string format_notification_text(const WeeklySummary& summary, std::uint64_t weeks_since_signup, bool stressed);

}  // namespace tavolen::summary
