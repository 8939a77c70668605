/*
 * Converts between SysTime or year_month_day and fixed text forms, with the date library splitting
 * and parsing the calendar and snprintf padding the fields. Formatting never fails; the parsers
 * answer nullopt for any text they do not accept in full.
 */
#include "common/time_format.hpp"

#include <cstdio>
#include <sstream>

namespace tavolen {

std::string rfc3339_utc(SysTime t) {
    auto day = date::floor<date::days>(t);
    // Nanoseconds since midnight, never negative because the day is floored, so plain integer
    // division yields hours, minutes and seconds.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - day).count();
    date::year_month_day ymd{day};
    long long secs_of_day = nanos / 1000000000LL;
    long long frac = nanos % 1000000000LL;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs_of_day / 3600,
                          (secs_of_day / 60) % 60, secs_of_day % 60);
    std::string out(buf, static_cast<size_t>(n));
    if (frac != 0) {
        // Trailing zeros pick the width: 123000000 ns gives ".123", 123456000 gives ".123456", and
        // 123456789 keeps all nine digits.
        if (frac % 1000000 == 0)
            std::snprintf(buf, sizeof buf, ".%03lld", frac / 1000000);
        else if (frac % 1000 == 0)
            std::snprintf(buf, sizeof buf, ".%06lld", frac / 1000);
        else
            std::snprintf(buf, sizeof buf, ".%09lld", frac);
        out += buf;
    }
    out += "+00:00";
    return out;
}

std::string iso_seconds_z(SysTime t) {
    return date::format("%Y-%m-%dT%H:%M:%SZ", date::floor<std::chrono::seconds>(t));
}

std::string format_date(date::year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

std::optional<date::year_month_day> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](size_t from, size_t count, unsigned& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return true;
    };
    unsigned y, m, d;
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
    // ok() rejects digits that name no real date, such as month 00 or 2025-02-30.
    date::year_month_day ymd{date::year{static_cast<int>(y)}, date::month{m}, date::day{d}};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::optional<SysTime> parse_rfc3339(std::string_view text) {
    std::string s(text);
    // A lowercase t separator is folded to upper case so that the parse patterns accept it.
    for (char& c : s)
        if (c == 't') c = 'T';
    std::istringstream in(s);
    date::sys_time<std::chrono::nanoseconds> tp;
    std::string rest;
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) {
        s.back() = 'Z';
        // The stream was filled before a final lowercase z was folded, so it is filled again.
        in.str(s);
        in >> date::parse("%Y-%m-%dT%H:%M:%SZ", tp);
    } else {
        in >> date::parse("%Y-%m-%dT%H:%M:%S%Ez", tp);
    }
    if (in.fail()) return std::nullopt;
    // Anything left after the timestamp makes the whole text malformed.
    if (in >> rest) return std::nullopt;
    return std::chrono::time_point_cast<SysTime::duration>(tp);
}

}  // namespace tavolen
