#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/pool.hpp"
#include "log/log.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Changes only the acquire timeout, so a blocked acquire fails within seconds rather than hanging
// the test.
PoolOptions quick(std::chrono::milliseconds acquire_timeout = 2s) {
    PoolOptions o;
    o.acquire_timeout = acquire_timeout;
    return o;
}

// Overrides any `max_connections` in `options`, so a second acquire must wait.
std::shared_ptr<Pool> one_connection_store(const TempDir& dir, PoolOptions options) {
    options.max_connections = 1;
    return testing::open_store(dir / "s.db", testing::kTestKey, options);
}

TEST(Pool, OpensConnectionsLazilyUpToTheMaximum) {
    TempDir dir;
    auto pool = testing::open_store(dir / "s.db");
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->stats().open, 1u) << "create_pool leaves one idle connection";
    EXPECT_EQ(pool->stats().idle, 1u);

    // Holding the connections forces five separate opens. Clearing returns them all, and they stay
    // open as idle.
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) {
        auto c = pool->acquire();
        ASSERT_TRUE(c) << c.error().display();
        held.push_back(std::move(c).value());
    }
    EXPECT_EQ(pool->stats().open, 5u);
    held.clear();
    EXPECT_EQ(pool->stats().idle, 5u);
}

TEST(Pool, EveryConnectionHasForeignKeysAndTheWriteAheadJournal) {
    TempDir dir;
    auto pool = testing::open_store(dir / "s.db");
    ASSERT_TRUE(pool);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool->acquire().value());
        auto fk = held.back()->fetch_first_row("PRAGMA foreign_keys");
        auto journal = held.back()->fetch_first_row("PRAGMA journal_mode");
        ASSERT_TRUE(fk && *fk && journal && *journal);
        EXPECT_EQ((*fk)->int64("foreign_keys").value(), 1);
        EXPECT_EQ((*journal)->text("journal_mode").value(), "wal");
    }
}

TEST(Pool, AcquireTimesOutWhenAllConnectionsStayInUse) {
    TempDir dir;
    auto pool = testing::open_store(dir / "s.db", testing::kTestKey, quick(200ms));
    ASSERT_TRUE(pool);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->acquire().value());
    // Waits the 200 ms and fails. The `waiting` count of 0 below shows the waiter was removed from
    // the queue.
    auto sixth = pool->acquire();
    ASSERT_FALSE(sixth);
    EXPECT_EQ(sixth.error().kind(), DbError::Kind::PoolTimedOut);
    EXPECT_EQ(pool->stats().waiting, 0u) << "the timed-out waiter left the line";
    held.pop_back();
    EXPECT_TRUE(pool->acquire()) << "a returned connection serves the next caller";
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
    TempDir dir;
    auto pool = one_connection_store(dir, quick(10s));
    ASSERT_TRUE(pool);
    // Kept in an `optional` so `reset()` returns the only connection at a chosen moment.
    auto holder = std::make_optional(pool->acquire().value());

    std::mutex order_mu;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            auto c = pool->acquire();
            ASSERT_TRUE(c);
            std::lock_guard lock(order_mu);
            order.push_back(i);
        });
        // Each thread is in line before the next one starts.
        while (pool->stats().waiting != static_cast<std::size_t>(i + 1)) std::this_thread::sleep_for(1ms);
    }
    // Releasing the only connection starts the handoff. Each thread returns it when its lambda
    // ends, after recording itself, so `order` reflects queue order.
    holder.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Pool, SlowAcquisitionIsLoggedAsAWarning) {
    TempDir dir;
    PoolOptions options = quick(5s);
    options.slow_acquire = 50ms;
    auto pool = one_connection_store(dir, options);
    ASSERT_TRUE(pool);
    log::Capture capture;
    // The `Capture` is set up before the waiting acquire, so the warning is recorded.
    auto holder = std::make_optional(pool->acquire().value());
    std::thread releaser([&] {
        std::this_thread::sleep_for(150ms);
        holder.reset();
    });
    // Waits about 150 ms, beyond `slow_acquire` of 50 ms, which should give exactly one warning
    // with a `waited_ms` field.
    auto c = pool->acquire();
    releaser.join();
    ASSERT_TRUE(c);
    auto warnings = capture.find("Slow acquisition of a database connection");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, log::Level::Warn);
    EXPECT_EQ(warnings[0].target, "tavolen::db");
    EXPECT_NE(warnings[0].field("waited_ms"), nullptr);
}

TEST(Pool, IdleConnectionsAreClosedAfterTheIdleTimeout) {
    TempDir dir;
    PoolOptions options = quick();
    options.idle_timeout = 100ms;
    auto pool = testing::open_store(dir / "s.db", testing::kTestKey, options);
    ASSERT_TRUE(pool);
    // Polls for up to 200 × 10 ms = 2 s while the idle connection left by `create_pool` expires.
    for (int i = 0; i < 200 && pool->stats().open != 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool->stats().open, 0u) << "no connection is held open by force";
    EXPECT_TRUE(pool->execute("CREATE TABLE t (x)")) << "a new connection opens on demand";
}

TEST(Pool, ConnectionsAreReplacedAfterTheirLifetime) {
    TempDir dir;
    PoolOptions options = quick();
    options.max_lifetime = 100ms;
    auto pool = testing::open_store(dir / "s.db", testing::kTestKey, options);
    ASSERT_TRUE(pool);
    auto first = pool->acquire().value();
    // A temp table exists only on its own connection, so it marks whether `second` is the same
    // connection.
    ASSERT_TRUE(first->execute("CREATE TEMP TABLE marker (x)"));
    std::this_thread::sleep_for(150ms);
    { auto gone = std::move(first); }  // returned past its lifetime: closed
    EXPECT_EQ(pool->stats().open, 0u);
    auto second = pool->acquire().value();
    EXPECT_FALSE(second->execute("SELECT * FROM marker")) << "a fresh connection has no temp table";
}

TEST(Pool, CloseWaitsForConnectionsInUseAndRefusesNewOnes) {
    TempDir dir;
    auto pool = testing::open_store(dir / "s.db", testing::kTestKey, quick(10s));
    ASSERT_TRUE(pool);
    auto held = std::make_optional(pool->acquire().value());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        pool->close();
        closed = true;
    });
    while (!pool->is_closed()) std::this_thread::sleep_for(1ms);
    auto refused = pool->acquire();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbError::Kind::PoolClosed);
    // Gives `close` 50 ms in which it must still be waiting.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(closed) << "close returns only after every connection is back";
    held.reset();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(pool->stats().open, 0u);
}

TEST(Pool, CloseWakesWaitersWithAnError) {
    TempDir dir;
    auto pool = one_connection_store(dir, quick(10s));
    ASSERT_TRUE(pool);
    auto held = std::make_optional(pool->acquire().value());
    std::optional<DbError::Kind> waiter_error;
    std::thread waiter([&] {
        auto c = pool->acquire();
        if (!c) waiter_error = c.error().kind();
    });
    while (pool->stats().waiting != 1) std::this_thread::sleep_for(1ms);
    // `close` wakes the queued waiter with `PoolClosed` even though the connection is still held.
    // `held.reset()` then lets `close` finish.
    std::thread closer([&] { pool->close(); });
    waiter.join();
    EXPECT_EQ(waiter_error, DbError::Kind::PoolClosed);
    held.reset();
    closer.join();
}

TEST(Pool, ConcurrentWritersAllSucceed) {
    TempDir dir;
    auto pool = testing::open_store(dir / "s.db");
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (thread INTEGER, n INTEGER)"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // 8 threads × 25 inserts = 200 contending writes, all of which must succeed.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 25; ++n)
                if (!pool->execute("INSERT INTO t VALUES (?, ?)", t, n)) ++failures;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(pool->fetch_first_row("SELECT COUNT(*) AS n FROM t").value()->int64("n").value(), 200);
}

TEST(Pool, InMemoryStoreIsSharedByThePoolsConnections) {
    // The test configuration gives an in-memory store shared by one pool's connections. A second
    // pool gets its own.
    auto pool = db::create_pool(AppConfig::test_default());
    ASSERT_TRUE(pool) << pool.error().display();
    auto a = (*pool)->acquire().value();
    auto b = (*pool)->acquire().value();
    ASSERT_TRUE(a->execute("CREATE TABLE t (x)"));
    ASSERT_TRUE(a->execute("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(b->fetch_rows("SELECT x FROM t")->size(), 1u);

    auto other = db::create_pool(AppConfig::test_default());
    ASSERT_TRUE(other);
    EXPECT_FALSE((*other)->execute("SELECT x FROM t")) << "each pool has its own in-memory store";
}

}  // namespace
}  // namespace tavolen::db
