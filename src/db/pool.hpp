#pragma once
// A pool of SQLCipher connections shared by every thread that holds a handle.
// Connections open lazily (each opening costs a full key derivation), are
// pinged before they are handed out, and are closed when idle too long or too
// old. Waiting threads are served in arrival order.
//
//   std::shared_ptr<db::Pool> pool = TRY(db::create_pool(config));   // db/create_pool.hpp
//   TRY(pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?) "
//                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
//                     key, value, now));
//   auto items = TRY(pool->fetch_all<models::PlaidItem>("SELECT * FROM plaid_items WHERE status = ?", "active"));
//   auto item = TRY(pool->fetch_optional<models::PlaidItem>("SELECT * FROM plaid_items WHERE item_id = ?", id));
//
//   // Several statements on one connection, in one transaction:
//   auto conn = TRY(pool->acquire());          // back to the pool at scope end
//   auto tx = TRY(conn->begin());
//   TRY(conn->execute("DELETE FROM accounts WHERE plaid_item_id = ?", id));
//   TRY(tx.commit());
//
// Parameters are positional ("?") and may be text, std::optional<std::string>,
// integers, doubles, their optionals, bool (bound as 0/1), db::Blob or
// db::null. For SQL built at run time, pass a db::Params vector to the
// *_with forms: pool->fetch_all_with<T>(sql, params).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/mutex.hpp"
#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/queries.hpp"
#include "db/transaction.hpp"
#include "error/result.hpp"

namespace tavolen::db {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout{30'000};
    // Waits longer than this are logged as a warning.
    std::chrono::milliseconds slow_acquire{2'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    bool test_before_acquire = true;
};

class Pool;

namespace detail {
using PoolClock = std::chrono::steady_clock;
struct PoolSlot {
    std::unique_ptr<Connection> conn;
    PoolClock::time_point opened_at;
    PoolClock::time_point idle_since;
};
}  // namespace detail

// A connection taken from the pool; returned to it at scope end. It keeps the
// pool alive, so it may outlive every other handle.
class PooledConnection {
public:
    ~PooledConnection();
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    Connection& operator*() { return *slot_.conn; }
    Connection* operator->() { return slot_.conn.get(); }

private:
    friend class Pool;
    PooledConnection(std::shared_ptr<Pool> pool, detail::PoolSlot slot)
        : pool_(std::move(pool)), slot_(std::move(slot)) {}

    std::shared_ptr<Pool> pool_;
    detail::PoolSlot slot_;
};

class Pool : public std::enable_shared_from_this<Pool>, public Queries<Pool> {
public:
    // Builds the pool; opens no connection yet. ":memory:" gives an in-memory
    // database shared by the pool's connections.
    static std::shared_ptr<Pool> create(ConnectionSettings settings, PoolOptions options = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A connection, waiting in line up to the acquire time-out when all are
    // in use. Fails with PoolTimedOut, PoolClosed or the error of opening one.
    Result<PooledConnection, DbError> acquire();

    // Refuses new acquisitions, wakes every waiter (PoolClosed), closes idle
    // connections and returns once every connection in use has come back and
    // been closed. Must not be called while this thread holds a connection.
    void close();
    bool is_closed() const;

    struct Stats {
        std::size_t open;     // open or being opened, in use or idle
        std::size_t idle;
        std::size_t waiting;  // threads in line
    };
    Stats stats() const;

    // The query helpers of db/queries.hpp; each takes a connection for the call only.
    Result<std::uint64_t, DbError> execute_with(std::string_view sql, const Params& params);
    template <FromRow T>
    Result<std::vector<T>, DbError> fetch_all_with(std::string_view sql, const Params& params) {
        auto conn = TRY(acquire());
        return conn->fetch_all_with<T>(sql, params);
    }
    template <FromRow T>
    Result<std::optional<T>, DbError> fetch_optional_with(std::string_view sql, const Params& params) {
        auto conn = TRY(acquire());
        return conn->fetch_optional_with<T>(sql, params);
    }
    template <FromRow T>
    Result<T, DbError> fetch_one_with(std::string_view sql, const Params& params) {
        auto conn = TRY(acquire());
        return conn->fetch_one_with<T>(sql, params);
    }
    Result<std::vector<Row>, DbError> fetch_rows(std::string_view sql, const Params& params = {});
    Result<std::optional<Row>, DbError> fetch_first_row(std::string_view sql, const Params& params = {});

private:
    friend class PooledConnection;
    struct Waiter;
    using Clock = detail::PoolClock;

    Pool(ConnectionSettings settings, PoolOptions options);
    void start_maintenance();
    Result<PooledConnection, DbError> make_ready(std::optional<detail::PoolSlot> slot);
    Result<detail::PoolSlot, DbError> open_slot();
    bool expired(const detail::PoolSlot& slot, Clock::time_point now) const;
    void release(detail::PoolSlot slot);
    void give_up_slot_locked() REQUIRES(mu_);
    void maintain();

    const ConnectionSettings settings_;
    PoolOptions options_;  // written only by the constructor
    // Keeps a shared in-memory database alive while the pool exists.
    Mutex anchor_mu_;
    std::unique_ptr<Connection> memory_anchor_ GUARDED_BY(anchor_mu_);

    mutable Mutex mu_;
    std::deque<Waiter*> waiters_ GUARDED_BY(mu_);         // front is served first
    std::vector<detail::PoolSlot> idle_ GUARDED_BY(mu_);  // back was returned last
    std::size_t open_ GUARDED_BY(mu_) = 0;                // includes connections being opened
    bool closed_ GUARDED_BY(mu_) = false;
    bool stop_maintenance_ GUARDED_BY(mu_) = false;
    std::condition_variable all_closed_cv_;
    std::condition_variable maintenance_cv_;
    std::thread maintenance_;
};

using SharedPool = std::shared_ptr<Pool>;

}  // namespace tavolen::db
