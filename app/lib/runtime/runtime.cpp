#include "lib/runtime/runtime.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "lib/runtime/growing_pool.hpp"

#include "log/log.hpp"

namespace tavolen_lib {

namespace {

std::size_t worker_count(std::size_t requested) {
    if (requested > 0) return requested;
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t threads)
    : pool_(std::make_unique<GrowingPool>(GrowingPool::Limits{.core = worker_count(threads)})) {}

Runtime::~Runtime() {
    wait_idle();
    pool_.reset();
}

void Runtime::spawn(std::function<void()> task, std::string name) {
    {
        tavolen::MutexLock lock(mu_);
        ++outstanding_;
    }
    pool_->post([this, task = std::move(task), name = std::move(name)]() {
        try {
            task();
        } catch (const std::exception& e) {
            tavolen::log::error("tavolen_lib", "task failed", {{"task", name}, {"error", e.what()}});
        } catch (...) {
            tavolen::log::error("tavolen_lib", "task failed", {{"task", name}, {"error", "unknown exception"}});
        }
        finished();
    });
}

void Runtime::finished() {
    tavolen::MutexLock lock(mu_);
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
