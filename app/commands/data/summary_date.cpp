#include "commands/data/summary_date.hpp"

#include <optional>

namespace tavolen_lib::commands::data {
namespace {

constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the text left to right, the way the fields of the format come.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    // One to `max_digits` digits.
    tavolen::Result<unsigned, std::string> number(std::size_t max_digits) {
        if (rest_.empty()) return tavolen::fail(std::string(kTooShort));
        if (!is_digit(rest_.front())) return tavolen::fail(std::string(kInvalid));
        unsigned value = 0;
        std::size_t used = 0;
        while (used < max_digits && used < rest_.size() && is_digit(rest_[used]))
            value = value * 10 + static_cast<unsigned>(rest_[used++] - '0');
        rest_.remove_prefix(used);
        return value;
    }

    tavolen::Result<void, std::string> literal(char c) {
        if (rest_.empty()) return tavolen::fail(std::string(kTooShort));
        if (rest_.front() != c) return tavolen::fail(std::string(kInvalid));
        rest_.remove_prefix(1);
        return {};
    }

    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

tavolen::Result<unsigned, std::string> within(unsigned value, unsigned low, unsigned high) {
    if (value < low || value > high) return tavolen::fail(std::string(kOutOfRange));
    return value;
}

// Stored weeks are read back and sorted as four-digit years, so a week that
// would begin before 0001-01-01 or end after 9999-12-31 is no date at all.
bool week_within_four_digit_years(const date::year_month_day& ymd) {
    const date::sys_days day{ymd};
    const date::sys_days monday = day - (date::weekday{day} - date::Monday);
    const date::sys_days first{date::year{1} / 1 / 1};
    const date::sys_days last{date::year{9999} / 12 / 31};
    return monday >= first && monday + date::days{6} <= last;
}

}  // namespace

tavolen::Result<date::year_month_day, std::string> parse_summary_date(std::string_view text) {
    Reader in(text);
    const unsigned year = TRY(in.number(4));
    TRY(in.literal('-'));
    // A month or day that no calendar has is refused as it is read; a day
    // that only this month lacks (30 February) once the whole text is read.
    const unsigned month = TRY(within(TRY(in.number(2)), 1, 12));
    TRY(in.literal('-'));
    const unsigned day = TRY(within(TRY(in.number(2)), 1, 31));
    if (!in.done()) return tavolen::fail(std::string(kTrailing));
    const date::year_month_day ymd{date::year(static_cast<int>(year)), date::month(month), date::day(day)};
    if (!ymd.ok() || !week_within_four_digit_years(ymd)) return tavolen::fail(std::string(kOutOfRange));
    return ymd;
}

}  // namespace tavolen_lib::commands::data
