/*
 * Keeps one process-wide Clock in a mutex-guarded shared_ptr and publishes its raw pointer through
 * an atomic, so clock() skips the lock once a pointer is published. set_clock swaps the owner and
 * republishes the pointer under the same lock. SystemClock gets local dates from localtime_r;
 * FixedClock gets them by shifting its instant.
 */
#include "common/clock.hpp"

#include <atomic>
#include <ctime>

#include "common/mutex.hpp"

namespace tavolen {
namespace {

Mutex g_clock_mu;
std::shared_ptr<const Clock>& current() REQUIRES(g_clock_mu) {
    // Allocated with new and never deleted, so it is not destroyed at exit; it starts as a
    // SystemClock.
    static auto* c = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    return *c;
}
// Lock-free fast path for the common case; readers hold a raw pointer only
// while the installed clock is alive (tests swap clocks between cases).
std::atomic<const Clock*> g_fast{nullptr};

}  // namespace

date::year_month_day Clock::today_utc() const {
    return date::year_month_day{date::floor<date::days>(now_utc())};
}

SysTime SystemClock::now_utc() const { return std::chrono::system_clock::now(); }

date::year_month_day SystemClock::today_local() const {
    std::time_t t = std::chrono::system_clock::to_time_t(now_utc());
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the adjustments; for example, tm_mon 0
    // becomes month 1.
    localtime_r(&t, &tm);
    return date::year{tm.tm_year + 1900} / date::month(static_cast<unsigned>(tm.tm_mon + 1)) /
           date::day(static_cast<unsigned>(tm.tm_mday));
}

date::year_month_day FixedClock::today_local() const {
    // The offset is added before flooring to days, which moves the day boundary: 23:00 UTC with an
    // offset of 3600 s falls on the next day.
    return date::year_month_day{date::floor<date::days>(now_ + offset_)};
}

const Clock& clock() {
    if (auto* fast = g_fast.load(std::memory_order_acquire)) return *fast;
    MutexLock lock(g_clock_mu);
    g_fast.store(current().get(), std::memory_order_release);
    return *current();
}

std::shared_ptr<const Clock> set_clock(std::shared_ptr<const Clock> clock) {
    MutexLock lock(g_clock_mu);
    if (!clock) clock = std::make_shared<SystemClock>();
    // The old owner goes back to the caller, so a reference that clock() handed out earlier stays
    // valid only while the caller keeps the returned pointer.
    auto previous = std::move(current());
    current() = std::move(clock);
    g_fast.store(current().get(), std::memory_order_release);
    return previous;
}

}  // namespace tavolen
