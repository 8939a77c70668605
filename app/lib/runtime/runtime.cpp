/*
 * Runs every spawned task on a GrowingPool and counts it in outstanding_ from spawn() until it has
 * run, so wait_idle(), idle() and the destructor can wait for all of them. spawn() adds two to the
 * count, one for the task and one for its own call to post(), and each is given back through
 * finished(). The destructor first waits for the count to reach zero, then sets closing_ and
 * destroys the pool.
 */
#include "lib/runtime/runtime.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "lib/runtime/growing_pool.hpp"

#include "log/log.hpp"

namespace tavolen_lib {

namespace {

// 0 means one worker per reported core, but never fewer than four: a 2-core machine gets 4 and a
// 16-core machine gets 16. A hardware_concurrency() of 0 (unknown) also gives 4.
std::size_t worker_count(std::size_t requested) {
    if (requested > 0) return requested;
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

tavolen::Result<std::unique_ptr<Runtime>, std::string> Runtime::create(std::size_t threads) {
    auto pool = TRY(GrowingPool::create(GrowingPool::Limits{.core = worker_count(threads)}));
    return std::unique_ptr<Runtime>(new Runtime(std::move(pool)));
}

Runtime::Runtime(std::unique_ptr<GrowingPool> pool) : pool_(std::move(pool)) {}

// Waiting before setting closing_ lets tasks that are still running spawn follow-up tasks, and the
// wait covers those too. Only spawn() calls made after the count reaches zero are refused.
Runtime::~Runtime() {
    {
        tavolen::MutexLock lock(mu_);
        while (outstanding_ != 0) idle_cv_.wait(lock.native());
        closing_ = true;
    }
    pool_.reset();
}

tavolen::Result<void, std::string> Runtime::spawn(std::function<void()> task, std::string name) {
    {
        tavolen::MutexLock lock(mu_);
        if (closing_) return tavolen::fail(std::string(kShuttingDown));
        // The task, and this call: the pool must outlive the post() below
        // even when the task has already run.
        outstanding_ += 2;
    }
    // The wrapper catches every exception so that one failing task cannot end its worker thread.
    // It calls finished() for the task's own count in every case.
    const bool posted = pool_->post([this, task = std::move(task), name = std::move(name)]() {
        try {
            task();
        } catch (const std::exception& e) {
            tavolen::log::error("tavolen_lib", "task failed", {{"task", name}, {"error", e.what()}});
        } catch (...) {
            tavolen::log::error("tavolen_lib", "task failed", {{"task", name}, {"error", "unknown exception"}});
        }
        finished();
    });
    // Gives back the count taken for this call, since post() has returned.
    finished();
    if (posted) return {};
    // A refused task never runs its wrapper, so its count is given back here.
    finished();
    return tavolen::fail(std::string(kShuttingDown));
}

void Runtime::finished() {
    tavolen::MutexLock lock(mu_);
    // Only the change to zero wakes the waiters in wait_idle() and the destructor.
    if (--outstanding_ == 0) idle_cv_.notify_all();
}

void Runtime::wait_idle() {
    tavolen::MutexLock lock(mu_);
    while (outstanding_ != 0) idle_cv_.wait(lock.native());
}

bool Runtime::idle() const {
    tavolen::MutexLock lock(mu_);
    return outstanding_ == 0;
}

}  // namespace tavolen_lib
