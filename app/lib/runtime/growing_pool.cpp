#include "lib/runtime/growing_pool.hpp"

#include <algorithm>

namespace tavolen_lib {

namespace {
void join_all(std::vector<std::thread>& threads) {
    for (auto& t : threads) t.join();
}
}  // namespace

GrowingPool::GrowingPool(Limits limits) : limits_(limits) {
    tavolen::MutexLock lock(mu_);
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.core); ++i) start_worker();
}

GrowingPool::~GrowingPool() {
    std::list<std::thread> workers;
    std::vector<std::thread> ended;
    {
        tavolen::MutexLock lock(mu_);
        stopping_ = true;
        // From here on no worker touches either list.
        workers = std::move(workers_);
        ended = take_ended();
    }
    work_cv_.notify_all();
    for (auto& t : workers) t.join();
    join_all(ended);
}

void GrowingPool::post(std::function<void()> task) {
    std::vector<std::thread> ended;
    {
        tavolen::MutexLock lock(mu_);
        queue_.push_back(std::move(task));
        // Each waiting worker takes one queued task; more tasks than that need more workers.
        if (queue_.size() > waiting_ && workers_.size() < limits_.ceiling) start_worker();
        ended = take_ended();
    }
    work_cv_.notify_one();
    join_all(ended);
}

std::size_t GrowingPool::threads() const {
    tavolen::MutexLock lock(mu_);
    return workers_.size();
}

void GrowingPool::start_worker() {
    Worker self = workers_.emplace(workers_.end());
    // The worker reads `self` only with mu_ held, after this assignment.
    *self = std::thread([this, self] { work(self); });
}

std::vector<std::thread> GrowingPool::take_ended() {
    std::vector<std::thread> out;
    out.swap(ended_);
    return out;
}

void GrowingPool::work(Worker self) {
    tavolen::MutexLock lock(mu_);
    for (;;) {
        // Only a worker beyond the core count gives up waiting.
        const bool extra = workers_.size() > limits_.core;
        const auto deadline = std::chrono::steady_clock::now() + limits_.linger;
        bool timed_out = false;
        ++waiting_;
        while (!stopping_ && queue_.empty() && !timed_out) {
            if (!extra)
                work_cv_.wait(lock.native());
            else
                timed_out = work_cv_.wait_until(lock.native(), deadline) == std::cv_status::timeout;
        }
        --waiting_;
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        if (timed_out && workers_.size() > limits_.core) {
            ended_.push_back(std::move(*self));
            workers_.erase(self);
            return;
        }
    }
}

}  // namespace tavolen_lib
