/*
 * Turns a stream's frequency name into two figures through one lookup: occurrences per month, and
 * the longest gap in days between occurrences. A missing or unrecognised name falls back to
 * kUnknown. StreamAmount::from_row reads the three columns that monthly_total and still_due build
 * on.
 */
#include "recurring/frequency.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "common/time_format.hpp"

namespace tavolen::recurring {
namespace {

struct Frequency {
    std::string_view name;  // Plaid's spelling
    double per_month;
    int period_days;
};

// Names match exactly and case-sensitively, so "weekly" or "Monthly" falls through to kUnknown.
constexpr std::array<Frequency, 5> kFrequencies = {{
    {"WEEKLY", 52.0 / 12.0, 7},
    {"BIWEEKLY", 26.0 / 12.0, 14},
    {"SEMI_MONTHLY", 2.0, 16},
    {"MONTHLY", 1.0, 31},
    {"ANNUALLY", 1.0 / 12.0, 366},
}};
// A missing or unknown frequency counts as monthly: once a month, with a 31-day period.
constexpr Frequency kUnknown = {"UNKNOWN", 1.0, 31};

const Frequency& frequency_of(const std::optional<std::string>& name) {
    if (name)
        for (const auto& f : kFrequencies)
            if (f.name == *name) return f;
    return kUnknown;
}

}  // namespace

double occurrences_per_month(const std::optional<std::string>& frequency) {
    return frequency_of(frequency).per_month;
}

int period_days(const std::optional<std::string>& frequency) { return frequency_of(frequency).period_days; }

Result<StreamAmount, db::DbError> StreamAmount::from_row(const db::Row& row) {
    StreamAmount stream;
    stream.amount = TRY(row.real("amount"));
    stream.frequency = TRY(row.optional_text("frequency"));
    stream.next_expected_date = TRY(row.optional_text("next_expected_date"));
    return stream;
}

double monthly_total(const std::vector<StreamAmount>& streams) {
    double total = 0.0;
    // The sign is dropped, so inflows and outflows both add. For example, a WEEKLY stream of -10.0
    // adds 10 × 52/12 ≈ 43.33.
    for (const auto& s : streams) total += std::fabs(s.amount) * occurrences_per_month(s.frequency);
    return total;
}

bool still_due(const StreamAmount& stream, date::year_month_day today) {
    if (!stream.next_expected_date) return false;
    // Example: today is 2024-03-10 and the stream is MONTHLY, so stale_from is 2024-02-08. A next
    // date of "2024-02-09" compares greater as text and is still due; "2024-02-08" is not.
    const date::year_month_day stale_from{date::sys_days{today} - date::days{period_days(stream.frequency)}};
    return *stream.next_expected_date > format_date(stale_from);
}

}  // namespace tavolen::recurring
