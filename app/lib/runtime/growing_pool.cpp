#include "lib/runtime/growing_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "log/log.hpp"

namespace tavolen_lib {

namespace {

void join_all(std::vector<std::thread>& threads) {
    for (auto& t : threads) t.join();
}

void log_start_failure(const std::string& error, std::size_t threads) {
    tavolen::log::warn("tavolen_lib", "Could not start a worker thread; queued tasks wait for a running worker",
                       {{"error", error}, {"threads", threads}});
}

}  // namespace

tavolen::Result<std::thread, std::string> GrowingPool::start_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return tavolen::fail(std::string(e.what()));
    }
}

GrowingPool::GrowingPool(Limits limits, Starter starter) : limits_(limits), starter_(std::move(starter)) {}

tavolen::Result<std::unique_ptr<GrowingPool>, std::string> GrowingPool::create(Limits limits, Starter starter) {
    limits.core = std::max<std::size_t>(1, limits.core);
    limits.ceiling = std::max(limits.ceiling, limits.core);
    std::unique_ptr<GrowingPool> made(new GrowingPool(limits, std::move(starter)));
    GrowingPool& pool = *made;
    std::optional<std::string> failure;
    std::size_t started = 0;
    {
        tavolen::MutexLock lock(pool.mu_);
        while (pool.workers_.size() < limits.core && !failure) failure = pool.grow();
        started = pool.workers_.size();
    }
    if (started == 0) return tavolen::fail("could not start a worker thread: " + *failure);
    if (failure) log_start_failure(*failure, started);
    return made;
}

GrowingPool::~GrowingPool() {
    std::list<std::thread> workers;
    std::vector<std::thread> ended;
    {
        tavolen::MutexLock lock(mu_);
        stopping_ = true;
        // From here on no worker touches either list, and post() adds nothing.
        workers.swap(workers_);
        ended.swap(ended_);
    }
    work_cv_.notify_all();
    for (auto& t : workers) t.join();
    join_all(ended);
}

bool GrowingPool::post(std::function<void()> task) {
    std::optional<std::string> failure;
    std::size_t threads = 0;
    {
        tavolen::MutexLock lock(mu_);
        if (stopping_) {
            lock.unlock();
            task = nullptr;  // its captures go without the lock held
            return false;
        }
        queue_.push_back(std::move(task));
        // Each waiting worker takes one queued task; more tasks than that need more workers.
        if (queue_.size() > waiting_ && workers_.size() < limits_.ceiling) failure = grow();
        threads = workers_.size();
    }
    work_cv_.notify_one();
    if (failure) log_start_failure(*failure, threads);
    return true;
}

std::size_t GrowingPool::threads() const {
    tavolen::MutexLock lock(mu_);
    return unjoined_;
}

tavolen::Result<void, std::string> GrowingPool::start_worker() {
    Worker self = workers_.emplace(workers_.end());
    // The worker reads `self` only with mu_ held, after this assignment.
    auto started = starter_([this, self] { work(self); });
    if (!started) {
        workers_.erase(self);
        return tavolen::fail(std::move(started).error());
    }
    *self = std::move(started).value();
    ++unjoined_;
    return {};
}

// The failure to log: only the first since the last start that succeeded, so
// that a pool held at a limit logs once, not once per task.
std::optional<std::string> GrowingPool::grow() {
    auto started = start_worker();
    const bool was_failing = std::exchange(start_failing_, !started);
    if (started || was_failing) return std::nullopt;
    return std::move(started).error();
}

bool GrowingPool::wait_for_work(tavolen::MutexLock& lock) {
    // Only a worker beyond the core count gives up waiting.
    const bool extra = workers_.size() > limits_.core;
    const auto deadline = std::chrono::steady_clock::now() + limits_.linger;
    ++waiting_;
    bool timed_out = false;
    while (!stopping_ && queue_.empty() && ended_.empty() && !timed_out) {
        if (!extra)
            work_cv_.wait(lock.native());
        else
            timed_out = work_cv_.wait_until(lock.native(), deadline) == std::cv_status::timeout;
    }
    --waiting_;
    return timed_out;
}

void GrowingPool::work(Worker self) {
    tavolen::MutexLock lock(mu_);
    for (;;) {
        const bool timed_out = wait_for_work(lock);
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // its captures go before the lock is taken again
            lock.lock();
            continue;
        }
        if (!ended_.empty()) {
            std::vector<std::thread> ended;
            ended.swap(ended_);
            lock.unlock();
            join_all(ended);
            lock.lock();
            unjoined_ -= ended.size();
            continue;
        }
        if (stopping_) return;
        if (timed_out && workers_.size() > limits_.core) {
            // A worker that is free, now or once its task is done, joins this thread.
            ended_.push_back(std::move(*self));
            workers_.erase(self);
            work_cv_.notify_one();
            return;
        }
    }
}

}  // namespace tavolen_lib
