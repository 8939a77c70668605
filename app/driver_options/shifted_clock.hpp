#pragma once
// The core's clock as the driver's --clock-start sets it: it starts at the
// given instant and runs on at the real pace, so the times it hands out stay
// distinct; the local date follows the process's time zone (TZ), as the
// system clock's does.

#include <ctime>
#include <string_view>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "error/result.hpp"

namespace tavolen_lib::driver {

class ShiftedClock final : public tavolen::Clock {
public:
    explicit ShiftedClock(tavolen::SysTime start) : shift_(start - std::chrono::system_clock::now()) {}

    static tavolen::Result<ShiftedClock, std::string> parse(std::string_view rfc3339) {
        auto start = tavolen::parse_rfc3339(rfc3339);
        if (!start) return tavolen::fail("--clock-start: not an RFC 3339 time: " + std::string(rfc3339));
        return ShiftedClock(*start);
    }

    tavolen::SysTime now_utc() const override { return std::chrono::system_clock::now() + shift_; }
    date::year_month_day today_local() const override {
        std::time_t t = std::chrono::system_clock::to_time_t(now_utc());
        std::tm tm{};
        localtime_r(&t, &tm);
        return date::year{tm.tm_year + 1900} / date::month(static_cast<unsigned>(tm.tm_mon + 1)) /
               date::day(static_cast<unsigned>(tm.tm_mday));
    }

private:
    std::chrono::system_clock::duration shift_;
};

}  // namespace tavolen_lib::driver
