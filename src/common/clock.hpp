#pragma once
// The one source of "now" for the core. Code asks the clock for the time;
// tests pin it with FixedClock. Nothing else reads the system clock for
// business dates (log timestamps use real time).

#include <chrono>
#include <memory>
#include <string>

#include <date/date.h>

namespace tavolen {

using SysTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual SysTime now_utc() const = 0;
    // Today's date in the machine's local time zone.
    virtual date::year_month_day today_local() const = 0;

    date::year_month_day today_utc() const;
};

class SystemClock final : public Clock {
public:
    SysTime now_utc() const override;
    date::year_month_day today_local() const override;
};

// A clock that always answers the same instant; the local date is the UTC
// date shifted by a fixed offset (seconds east of UTC).
class FixedClock final : public Clock {
public:
    explicit FixedClock(SysTime now, std::chrono::seconds utc_offset = std::chrono::seconds(0))
        : now_(now), offset_(utc_offset) {}
    SysTime now_utc() const override { return now_; }
    date::year_month_day today_local() const override;

private:
    SysTime now_;
    std::chrono::seconds offset_;
};

// The process-wide clock: the system clock unless a test installed another.
const Clock& clock();
// Replaces the process-wide clock; returns the previous one. Tests only.
std::shared_ptr<const Clock> set_clock(std::shared_ptr<const Clock> clock);

// RAII helper for tests: pins the clock for a scope.
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<const Clock> clock) : previous_(set_clock(std::move(clock))) {}
    ~ScopedClock() { set_clock(std::move(previous_)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<const Clock> previous_;
};

}  // namespace tavolen
