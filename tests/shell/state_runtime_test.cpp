// The state mutex with its poisoned mark, and the task runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "lib/runtime/runtime.hpp"
#include "lib/state/app_state.hpp"
#include "log/log.hpp"

namespace tavolen_lib {
namespace {

TEST(DesktopAppState, StartsLockedWithoutPoolOrClients) {
    StateMutex mutex;
    // A successful lock yields a guard that dereferences to the state, and a failed one holds an
    // error with a message.
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard.value()->user_id, LOCAL_USER_ID);
    EXPECT_EQ(LOCAL_USER_ID.size(), 36u);
    EXPECT_FALSE(guard.value()->unlocked);
    EXPECT_EQ(guard.value()->db_pool, nullptr);
    EXPECT_EQ(guard.value()->plaid_client, nullptr);
    EXPECT_EQ(guard.value()->simplefin_client, nullptr);
}

// The exception leaves the scope while the guard is alive and after a field was changed. Every
// later lock must fail.
TEST(StateMutex, AnExceptionEscapingAHolderPoisonsEveryLaterTaker) {
    StateMutex mutex;
    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            guard.value()->unlocked = true;
            throw std::runtime_error("holder failed half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(mutex.poisoned());
    // Three attempts show the poisoned mark stays set and is not cleared by the first refusal.
    for (int i = 0; i < 3; ++i) {
        auto again = mutex.lock();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, "state mutex poisoned");
    }
}

TEST(StateMutex, ExceptionsCaughtInsideTheHolderOrThrownAfterReleaseDoNotPoison) {
    StateMutex mutex;
    {
        // In this case the exception is thrown and caught while the guard is still held.
        auto guard = mutex.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::exception&) {
        }
    }
    // In this case the guard is gone before the throw.
    try {
        { auto guard = mutex.lock(); }
        throw std::runtime_error("after release");
    } catch (const std::exception&) {
    }
    // Taking the lock while another exception is already in flight is fine too.
    try {
        throw std::runtime_error("outer");
    } catch (const std::exception&) {
        // Here the lock is taken inside a catch block while another exception is live. Together
        // the three cases require that poisoning depends on an exception unwinding through a
        // guard, not on any exception merely existing.
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_FALSE(mutex.poisoned());
    EXPECT_TRUE(mutex.lock());
}

TEST(StateMutex, PoisonedWhileAnotherThreadWaitsRefusesThatWaiter) {
    StateMutex mutex;
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        try {
            auto guard = mutex.lock();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            throw std::runtime_error("fault");
        } catch (...) {
        }
    });
    while (!holding) std::this_thread::yield();
    auto waited = mutex.lock();
    holder.join();
    // The holder throws after its 100 ms sleep while the main thread is blocked. The waiter must
    // then get the poisoned error and not the lock.
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message, "state mutex poisoned");
}

TEST(Runtime, AFailingTaskIsLoggedAndTheOthersFinish) {
    tavolen::log::Capture capture;
    std::atomic<int> done{0};
    {
        // The runtime lives only inside this scope, so it is destroyed before the counts and logs
        // are checked.
        auto runtime = Runtime::create(3).value();
        for (int i = 0; i < 30; ++i) {
            EXPECT_TRUE(runtime->spawn(
                [i, &done] {
                    // Indices 0, 3, …, 27 throw, which is 10 tasks, leaving 20 that count.
                    if (i % 3 == 0) throw std::runtime_error("task " + std::to_string(i) + " broke");
                    ++done;
                },
                "worker"));
        }
        runtime->wait_idle();
        EXPECT_TRUE(runtime->idle());
    }
    EXPECT_EQ(done.load(), 20);
    auto failures = capture.find("task failed");
    ASSERT_EQ(failures.size(), 10u);
    EXPECT_EQ(failures[0].level, tavolen::log::Level::Error);
    ASSERT_NE(failures[0].field("task"), nullptr);
    // The second argument of spawn is the name recorded in the log entry's "task" field.
    EXPECT_EQ(*failures[0].field("task"), "worker");
}

TEST(Runtime, WaitIdleCoversTasksSpawnedByTasks) {
    auto runtime = Runtime::create(2).value();
    std::atomic<bool> detached_done{false};
    EXPECT_TRUE(runtime->spawn([&] {
        // The outer task returns at once, while the inner one it spawned sleeps 150 ms. wait_idle
        // must also wait for the task spawned from inside another task.
        EXPECT_TRUE(runtime->spawn([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            detached_done = true;
        }));
    }));
    runtime->wait_idle();
    EXPECT_TRUE(detached_done.load());
}

TEST(Runtime, TasksRunConcurrently) {
    auto runtime = Runtime::create(4).value();
    std::atomic<int> inside{0};
    std::atomic<int> peak{0};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(runtime->spawn([&] {
            int now = ++inside;
            int seen = peak.load();
            // compare_exchange_weak reloads seen on failure, so the loop ends once peak is at
            // least now or the swap succeeds.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            --inside;
        }));
    runtime->wait_idle();
    // Each task sleeps 100 ms while counted inside, so a peak of 2 or more proves at least two ran
    // at once.
    EXPECT_GE(peak.load(), 2);
}

}  // namespace
}  // namespace tavolen_lib
