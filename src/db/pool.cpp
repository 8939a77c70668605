/*
 * Implements a bounded connection pool that serves waiters in arrival order. open_ counts every
 * reserved place, whether its connection is idle, in use or still being opened. acquire reserves a
 * place or takes an idle slot under mu_, then make_ready checks or opens the connection outside
 * the lock. A released connection goes straight to the oldest waiter, otherwise onto idle_, and a
 * freed place likewise passes to the oldest waiter. A maintenance thread closes idle connections
 * past their time-outs, and close waits until open_ reaches zero.
 */
#include "db/pool.hpp"

#include <algorithm>
#include <atomic>

#include "log/log.hpp"

namespace tavolen::db {
namespace {

constexpr std::string_view kTarget = "tavolen::db";

// Each in-memory pool gets its own shared-cache name, e.g.
// "file:tavolen-memory-1?mode=memory&cache=shared" for the first. Its connections then share one
// database, while other pools stay apart.
ConnectionSettings shared_memory_settings(ConnectionSettings settings) {
    static std::atomic<std::uint64_t> counter{0};
    settings.path = "file:tavolen-memory-" + std::to_string(++counter) + "?mode=memory&cache=shared";
    settings.uri = true;
    return settings;
}

template <typename Rep, typename Period>
std::int64_t millis(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// Lives on the waiting thread's stack. It is taken off waiters_ in the same locked step that sets
// one of its fields, so it is served at most once.
struct Pool::Waiter {
    std::condition_variable cv;
    std::optional<detail::PoolSlot> handed;  // an idle connection passed on
    bool may_open = false;                   // a free place to open a new one
    bool closed = false;
};

PooledConnection::~PooledConnection() {
    if (pool_ && slot_.conn) pool_->release(std::move(slot_));
}

std::shared_ptr<Pool> Pool::create(ConnectionSettings settings, PoolOptions options) {
    // Each plain ":memory:" connection would open its own empty database, so the path is rewritten
    // to a shared one.
    if (settings.path == ":memory:") settings = shared_memory_settings(std::move(settings));
    std::shared_ptr<Pool> pool(new Pool(std::move(settings), options));
    pool->start_maintenance();
    return pool;
}

Pool::Pool(ConnectionSettings settings, PoolOptions options)
    : settings_(std::move(settings)), options_(options) {
    // At least one place, so a zero setting cannot make every acquire wait until its time-out.
    options_.max_connections = std::max<std::size_t>(options_.max_connections, 1);
}

Pool::~Pool() {
    // No PooledConnection can be alive here (each holds a handle), so this
    // only closes idle connections and stops the maintenance thread.
    close();
}

void Pool::start_maintenance() {
    maintenance_ = std::thread([this] { maintain(); });
}

Result<PooledConnection, DbError> Pool::acquire() {
    const auto start = Clock::now();
    const auto deadline = start + options_.acquire_timeout;
    std::optional<detail::PoolSlot> slot;
    {
        MutexLock lock(mu_);
        if (closed_) return fail(DbError::of(DbError::Kind::PoolClosed, "no new connections are handed out"));
        // Idle slots and free places are taken only when nobody is in line, so a newcomer cannot
        // overtake a waiter. The slot returned last is reused first.
        if (waiters_.empty() && !idle_.empty()) {
            slot = std::move(idle_.back());
            idle_.pop_back();
        } else if (waiters_.empty() && open_ < options_.max_connections) {
            ++open_;  // the place is reserved; make_ready opens the connection
        } else {
            Waiter me;
            waiters_.push_back(&me);
            // With a predicate, wait_until reports whether that predicate holds at return. A
            // waiter served right at the deadline is therefore still served.
            const bool served =
                me.cv.wait_until(lock.native(), deadline, [&] { return me.closed || me.handed || me.may_open; });
            if (!served) {
                // On time-out nobody has removed this waiter, since its predicate is still false.
                // It must unlink itself before its stack storage goes away.
                waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
                return fail(DbError::of(DbError::Kind::PoolTimedOut,
                                        "all " + std::to_string(options_.max_connections) +
                                            " connections stayed in use for " +
                                            std::to_string(millis(options_.acquire_timeout)) + " ms"));
            }
            if (me.closed) return fail(DbError::of(DbError::Kind::PoolClosed, "closed while waiting"));
            slot = std::move(me.handed);  // empty when given a place to open a new one
        }
    }
    const auto waited = Clock::now() - start;
    if (waited > options_.slow_acquire)
        log::warn(kTarget, "Slow acquisition of a database connection", {{"waited_ms", millis(waited)}});
    return make_ready(std::move(slot));
}

// Called with a place in the pool reserved: `slot` is an existing connection
// to check, or empty when a new one must be opened.
Result<PooledConnection, DbError> Pool::make_ready(std::optional<detail::PoolSlot> slot) {
    // Resetting closes the connection but keeps its reserved place, so open_ is unchanged and the
    // place is reused for a fresh connection below.
    if (slot && expired(*slot, Clock::now())) slot.reset();
    if (slot && options_.test_before_acquire) {
        if (auto ping = slot->conn->ping(); !ping) {
            log::debug(kTarget, "Closing a connection that failed its ping", {{"error", ping.error().display()}});
            slot.reset();
        }
    }
    if (!slot) {
        auto opened = open_slot();
        if (!opened) {
            // Opening failed, so the reserved place is given back, possibly to the first waiter.
            MutexLock lock(mu_);
            give_up_slot_locked();
            return fail(std::move(opened).error());
        }
        slot = std::move(opened).value();
    }
    // The handle holds a shared_ptr to the pool, so the pool outlives every connection it has
    // handed out.
    return PooledConnection(shared_from_this(), std::move(*slot));
}

Result<detail::PoolSlot, DbError> Pool::open_slot() {
    // For a shared in-memory database, one extra connection is kept in memory_anchor_ so the data
    // survives while no pooled connection is open. anchor_mu_ stops two openers from both creating
    // it.
    if (settings_.uri) {
        MutexLock lock(anchor_mu_);
        if (!memory_anchor_) memory_anchor_ = TRY(Connection::open(settings_));
    }
    auto conn = TRY(Connection::open(settings_));
    const auto now = Clock::now();
    return detail::PoolSlot{std::move(conn), now, now};
}

bool Pool::expired(const detail::PoolSlot& slot, Clock::time_point now) const {
    // With the defaults, a connection opened 31 minutes ago is expired however recently it was
    // used, and so is one idle for 10 minutes.
    return now - slot.opened_at >= options_.max_lifetime || now - slot.idle_since >= options_.idle_timeout;
}

void Pool::release(detail::PoolSlot slot) {
    // A connection must come back outside any transaction.
    if (slot.conn->in_transaction()) {
        // If the rollback fails or leaves a transaction open, the connection is dropped, and the
        // code below frees its place.
        if (!slot.conn->execute_script("ROLLBACK") || slot.conn->in_transaction()) slot.conn.reset();
    }
    const auto now = Clock::now();
    slot.idle_since = now;
    MutexLock lock(mu_);
    // Only the lifetime is checked here, because idle_since was just set to now.
    if (closed_ || !slot.conn || now - slot.opened_at >= options_.max_lifetime) {
        give_up_slot_locked();
        lock.unlock();
        return;  // `slot` closes its connection here, outside the lock
    }
    if (!waiters_.empty()) {
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        // Handing the slot over directly keeps arrival order, and open_ is untouched because the
        // place passes along with the slot.
        next->handed = std::move(slot);
        next->cv.notify_one();
        return;
    }
    idle_.push_back(std::move(slot));
    // Wakes maintenance so it recomputes its next wake time, which may now be earlier.
    maintenance_cv_.notify_one();
}

// One connection is gone: its place goes to the first waiter, if any.
void Pool::give_up_slot_locked() {
    --open_;
    // Incrementing open_ again passes the freed place on, and the waiter opens the connection
    // itself in make_ready.
    if (!closed_ && !waiters_.empty() && open_ < options_.max_connections) {
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        ++open_;
        next->may_open = true;
        next->cv.notify_one();
    }
    // close waits on this until every place is gone.
    if (open_ == 0) all_closed_cv_.notify_all();
}

void Pool::close() {
    std::vector<detail::PoolSlot> idle;
    {
        MutexLock lock(mu_);
        // Only the first call marks and wakes waiters. Later calls still drain idle_ and wait for
        // open_ to reach zero.
        if (!closed_) {
            closed_ = true;
            for (Waiter* w : waiters_) {
                w->closed = true;
                w->cv.notify_one();
            }
            waiters_.clear();
        }
        idle = std::move(idle_);
        idle_.clear();
        // Idle places are subtracted directly, without give_up_slot_locked, since no waiter can
        // remain once the pool is closed.
        open_ -= idle.size();
        stop_maintenance_ = true;
        maintenance_cv_.notify_all();
    }
    // Destroying the slots closes the idle connections, outside the lock.
    idle.clear();
    {
        MutexLock lock(mu_);
        while (open_ != 0) all_closed_cv_.wait(lock.native());
    }
    // The join is skipped when close runs on the maintenance thread itself, because a thread
    // cannot join itself.
    if (maintenance_.joinable() && maintenance_.get_id() != std::this_thread::get_id()) maintenance_.join();
    MutexLock lock(anchor_mu_);
    // Released last, after every pooled connection has closed, so a shared in-memory database is
    // dropped only then.
    memory_anchor_.reset();
}

bool Pool::is_closed() const {
    MutexLock lock(mu_);
    return closed_;
}

Pool::Stats Pool::stats() const {
    MutexLock lock(mu_);
    return {open_, idle_.size(), waiters_.size()};
}

// Closes idle connections once they pass the idle time-out or the lifetime.
void Pool::maintain() {
    MutexLock lock(mu_);
    while (!stop_maintenance_) {
        const auto now = Clock::now();
        std::vector<detail::PoolSlot> expired_slots;
        auto next_wake = Clock::time_point::max();
        // Expired slots are removed, and the loop finds the earliest moment a remaining slot will
        // expire.
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (expired(*it, now)) {
                expired_slots.push_back(std::move(*it));
                it = idle_.erase(it);
                continue;
            }
            next_wake = std::min({next_wake, it->opened_at + options_.max_lifetime,
                                  it->idle_since + options_.idle_timeout});
            ++it;
        }
        // Each expired slot frees one place, and that place may go straight to a waiter.
        for (std::size_t i = 0; i < expired_slots.size(); ++i) give_up_slot_locked();
        if (!expired_slots.empty()) {
            // Connections are closed outside the lock, then the loop rescans, since idle_ may have
            // changed meanwhile.
            lock.unlock();
            expired_slots.clear();
            lock.lock();
            continue;
        }
        // With nothing idle it sleeps until release or close notifies.
        if (next_wake == Clock::time_point::max())
            maintenance_cv_.wait(lock.native());
        else
            maintenance_cv_.wait_until(lock.native(), next_wake);
    }
}

// Each helper holds a connection only for this one call. It goes back to the pool when `conn`
// leaves scope.
Result<std::uint64_t, DbError> Pool::execute_with(std::string_view sql, const Params& params) {
    auto conn = TRY(acquire());
    return conn->execute_with(sql, params);
}

Result<std::vector<Row>, DbError> Pool::fetch_rows(std::string_view sql, const Params& params) {
    auto conn = TRY(acquire());
    return conn->fetch_rows(sql, params);
}

Result<std::optional<Row>, DbError> Pool::fetch_first_row(std::string_view sql, const Params& params) {
    auto conn = TRY(acquire());
    return conn->fetch_first_row(sql, params);
}

}  // namespace tavolen::db
