// The runtime's workers grow with the work: tasks blocked on slow servers
// never keep a task that could run now waiting, extra workers end once idle,
// and a ceiling bounds how many there are.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/runtime/growing_pool.hpp"
#include "lib/runtime/runtime.hpp"

namespace tavolen_lib {
namespace {

using namespace std::chrono_literals;

// Tasks that block until opened, and a count of those that have started.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mu_);
        ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    bool wait_entered(int n, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return entered_ >= n; });
    }
    int entered() {
        std::lock_guard lock(mu_);
        return entered_;
    }
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int entered_ = 0;    // guarded by mu_
    bool open_ = false;  // guarded by mu_
};

// Waits (with a safety time-out) until the pool has `n` workers.
bool wait_threads(const GrowingPool& pool, std::size_t n, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pool.threads() != n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(GrowingRuntime, ATaskRunsAtOnceWhileEveryWorkerIsBlocked) {
    Gate blocked;
    Gate quick;
    {
        Runtime runtime(2);
        for (int i = 0; i < 16; ++i) runtime.spawn([&] { blocked.pass(); });
        ASSERT_TRUE(blocked.wait_entered(16));
        runtime.spawn([&] { quick.pass(); });
        // The quick task started while all sixteen still wait.
        EXPECT_TRUE(quick.wait_entered(1));
        EXPECT_EQ(blocked.entered(), 16);
        EXPECT_FALSE(runtime.idle());
        quick.open();
        blocked.open();
        runtime.wait_idle();
    }
}

TEST(GrowingRuntime, ExtraWorkersEndOnceIdleAndTheCeilingHolds) {
    Gate gate;
    Gate again;  // both outlive the pool, whose destructor ends the tasks
    GrowingPool pool({.core = 1, .ceiling = 3, .linger = 50ms});
    EXPECT_EQ(pool.threads(), 1u);
    for (int i = 0; i < 5; ++i) pool.post([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_entered(3));
    EXPECT_EQ(pool.threads(), 3u);  // the other two wait for a free worker
    EXPECT_EQ(gate.entered(), 3);
    gate.open();
    ASSERT_TRUE(gate.wait_entered(5));
    EXPECT_TRUE(wait_threads(pool, 1));
    // And it grows again when work comes back.
    for (int i = 0; i < 3; ++i) pool.post([&] { again.pass(); });
    ASSERT_TRUE(again.wait_entered(3));
    again.open();
}

TEST(GrowingRuntime, TheDestructorRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        GrowingPool pool({.core = 1, .ceiling = 1, .linger = 10ms});
        for (int i = 0; i < 50; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace tavolen_lib
