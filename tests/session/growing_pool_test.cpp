// The runtime's workers grow with the work: tasks blocked on slow servers
// never keep a task that could run now waiting, extra workers end once idle
// and are joined at once, and a ceiling bounds how many there are. A thread
// that cannot be started leaves its task queued, and a pool being destroyed
// refuses new tasks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/runtime/growing_pool.hpp"
#include "lib/runtime/runtime.hpp"
#include "log/log.hpp"
#include "task_gate.hpp"

namespace tavolen_lib {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

constexpr std::string_view kStartFailure = "Could not start a worker thread";
constexpr std::string_view kLimitText = "Resource temporarily unavailable";

// Waits (with a safety time-out) until the pool has `n` threads.
bool wait_threads(const GrowingPool& pool, std::size_t n, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pool.threads() != n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Starts real threads while it is allowed to, and otherwise fails the way
// std::thread does under a process limit.
class LimitedStarter {
public:
    explicit LimitedStarter(int allowed) : state_(std::make_shared<State>()) { allow(allowed); }

    GrowingPool::Starter starter() const {
        return [state = state_](std::function<void()> body) -> tavolen::Result<std::thread, std::string> {
            if (state->allowed.fetch_sub(1) <= 0) {
                ++state->refused;
                return tavolen::fail(std::string(kLimitText));
            }
            return GrowingPool::start_thread(std::move(body));
        };
    }
    void allow(int n) { state_->allowed = n; }
    int refused() const { return state_->refused; }

private:
    struct State {
        std::atomic<int> allowed{0};
        std::atomic<int> refused{0};
    };
    std::shared_ptr<State> state_;
};

// A task whose closure, when it is destroyed, waits until the test has taken
// the pool's lock (through threads()). A closure destroyed with that lock
// held would wait in vain until its time-out.
class ClosureProbe {
public:
    std::function<void()> task() {
        return [held = std::make_shared<Held>(state_)] { held->state->ran = true; };
    }
    // Once the closure is being destroyed, takes the pool's lock; true when
    // the closure saw that before its time-out.
    bool destroyed_without_the_lock(const GrowingPool& pool) {
        std::unique_lock lock(state_->mu);
        if (!state_->cv.wait_for(lock, 30s, [&] { return state_->destroying; })) return false;
        lock.unlock();
        (void)pool.threads();
        lock.lock();
        state_->probed = true;
        state_->cv.notify_all();
        return state_->cv.wait_for(lock, 30s, [&] { return state_->done; }) && state_->in_time;
    }
    bool ran() const { return state_->ran; }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool destroying = false;
        bool probed = false;
        bool done = false;
        bool in_time = false;
        std::atomic<bool> ran{false};
    };
    struct Held {
        explicit Held(std::shared_ptr<State> s) : state(std::move(s)) {}
        ~Held() {
            std::unique_lock lock(state->mu);
            state->destroying = true;
            state->cv.notify_all();
            state->in_time = state->cv.wait_for(lock, 10s, [this] { return state->probed; });
            state->done = true;
            state->cv.notify_all();
        }
        std::shared_ptr<State> state;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(GrowingRuntime, ATaskRunsAtOnceWhileEveryWorkerIsBlocked) {
    Gate blocked;
    Gate quick;
    {
        auto runtime = Runtime::create(2).value();
        Gate::OpenAtExit end_blocked(blocked);
        Gate::OpenAtExit end_quick(quick);
        for (int i = 0; i < 16; ++i) ASSERT_TRUE(runtime->spawn([&] { blocked.pass(); }));
        ASSERT_TRUE(blocked.wait_entered(16));
        ASSERT_TRUE(runtime->spawn([&] { quick.pass(); }));
        // The quick task started while all sixteen still wait.
        EXPECT_TRUE(quick.wait_entered(1));
        EXPECT_EQ(blocked.entered(), 16);
        EXPECT_FALSE(runtime->idle());
        quick.open();
        blocked.open();
        runtime->wait_idle();
    }
}

TEST(GrowingRuntime, ExtraWorkersEndOnceIdleAndTheCeilingHolds) {
    Gate gate;
    Gate again;
    auto pool = GrowingPool::create({.core = 1, .ceiling = 3, .linger = 50ms}).value();
    Gate::OpenAtExit end_gate(gate);
    Gate::OpenAtExit end_again(again);
    EXPECT_EQ(pool->threads(), 1u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool->post([&] { gate.pass(); }));
    ASSERT_TRUE(gate.wait_entered(3));
    EXPECT_EQ(pool->threads(), 3u);  // the other two wait for a free worker
    EXPECT_EQ(gate.entered(), 3);
    gate.open();
    ASSERT_TRUE(gate.wait_entered(5));
    // The extras end and are joined with no further post.
    EXPECT_TRUE(wait_threads(*pool, 1));
    // And it grows again when work comes back.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool->post([&] { again.pass(); }));
    ASSERT_TRUE(again.wait_entered(3));
    again.open();
}

TEST(GrowingRuntime, TheDestructorRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        auto pool = GrowingPool::create({.core = 1, .ceiling = 1, .linger = 10ms}).value();
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(pool->post([&] { ++ran; }));
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(GrowingRuntime, CoreWorkersThatCannotStart) {
    struct Case {
        const char* what;
        int startable;
        std::size_t core;
        bool created;
        std::size_t threads;
        std::size_t logged;
    };
    const Case cases[] = {
        {"none can start: nothing would ever run", 0, 2, false, 0, 0},
        {"some can start: the pool runs on those", 1, 3, true, 1, 1},
        {"all start", 3, 3, true, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tavolen::log::Capture capture;
        LimitedStarter starts(c.startable);
        auto pool = GrowingPool::create({.core = c.core, .ceiling = 8}, starts.starter());
        ASSERT_EQ(static_cast<bool>(pool), c.created);
        EXPECT_EQ(capture.find(kStartFailure).size(), c.logged);
        if (!pool) {
            EXPECT_EQ(pool.error(), "could not start a worker thread: " + std::string(kLimitText));
            continue;
        }
        EXPECT_EQ(pool.value()->threads(), c.threads);
        std::atomic<bool> ran{false};
        ASSERT_TRUE(pool.value()->post([&] { ran = true; }));
        pool.value().reset();
        EXPECT_TRUE(ran.load());
    }
}

TEST(GrowingRuntime, AThreadThatCannotStartIsNotCountedAndItsTaskWaits) {
    tavolen::log::Capture capture;
    Gate gate;
    LimitedStarter starts(1);
    auto pool = GrowingPool::create({.core = 1, .ceiling = 8}, starts.starter()).value();
    Gate::OpenAtExit end_gate(gate);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool->post([&] { gate.pass(); }));
    ASSERT_TRUE(gate.wait_entered(1));
    EXPECT_EQ(pool->threads(), 1u);
    EXPECT_EQ(gate.entered(), 1);  // the other four wait for the one worker
    EXPECT_GE(starts.refused(), 3);
    auto logged = capture.find(kStartFailure);
    ASSERT_EQ(logged.size(), 1u) << "once, not once per post";
    EXPECT_EQ(logged[0].level, tavolen::log::Level::Warn);
    ASSERT_NE(logged[0].field("error"), nullptr);
    EXPECT_EQ(*logged[0].field("error"), kLimitText);

    // Once a thread can be started again, the next post starts one...
    starts.allow(1);
    ASSERT_TRUE(pool->post([&] { gate.pass(); }));
    ASSERT_TRUE(gate.wait_entered(2));
    EXPECT_EQ(pool->threads(), 2u);
    EXPECT_EQ(capture.find(kStartFailure).size(), 1u);
    // ...and the next failure after that success is logged again.
    ASSERT_TRUE(pool->post([&] { gate.pass(); }));
    EXPECT_EQ(capture.find(kStartFailure).size(), 2u);

    gate.open();
    EXPECT_TRUE(gate.wait_entered(7));
}

TEST(GrowingRuntime, APostFromATaskDuringDestructionIsRefused) {
    Gate gate;
    ClosureProbe probe;
    std::atomic<int> posted{-1};
    auto pool = GrowingPool::create({.core = 1, .ceiling = 1}).value();
    GrowingPool* raw = pool.get();
    Gate::OpenAtExit end_gate(gate);
    ASSERT_TRUE(raw->post([&] { gate.pass(); }));
    ASSERT_TRUE(raw->post([&] { posted = raw->post(probe.task()) ? 1 : 0; }));
    ASSERT_TRUE(gate.wait_entered(1));

    std::thread destroyer([&] { pool.reset(); });
    // The destructor has begun once a post is refused; the second task runs after.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (raw->post([] {}) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    gate.open();
    EXPECT_TRUE(probe.destroyed_without_the_lock(*raw));
    destroyer.join();
    EXPECT_EQ(posted.load(), 0);
    EXPECT_FALSE(probe.ran());
}

TEST(GrowingRuntime, ATaskClosureIsDestroyedWithoutTheLock) {
    auto pool = GrowingPool::create({.core = 1, .ceiling = 1}).value();
    ClosureProbe probe;
    ASSERT_TRUE(pool->post(probe.task()));
    EXPECT_TRUE(probe.destroyed_without_the_lock(*pool));
    EXPECT_TRUE(probe.ran());
}

}  // namespace
}  // namespace tavolen_lib
