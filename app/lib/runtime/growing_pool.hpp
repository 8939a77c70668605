#pragma once
// Worker threads that grow with the work: a task that finds every worker busy
// gets a new one (up to a ceiling), and a worker beyond the core count that
// has had nothing to do for a while ends. Commands block on the network, the
// keyring and the store; with a fixed pool a few slow servers would hold
// every worker and a data query would queue behind them. asio's thread_pool
// has a fixed size, hence this.
//
// A thread that cannot be started (a process or task limit: a container's
// pid limit, systemd's TasksMax) is not counted: the task stays queued for a
// running worker, and the failure is logged once until a start succeeds
// again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.hpp"
#include "error/result.hpp"

namespace tavolen_lib {

class GrowingPool {
public:
    struct Limits {
        std::size_t core = 4;        // kept until the pool ends (at least one)
        std::size_t ceiling = 256;   // beyond this, tasks wait for a free worker
        std::chrono::milliseconds linger{10000};  // how long an extra worker waits for work
    };

    // Starts a thread running `body`, or says why it could not. Called with
    // the pool's lock held: it must not call back into the pool.
    using Starter = std::function<tavolen::Result<std::thread, std::string>(std::function<void()> body)>;
    static tavolen::Result<std::thread, std::string> start_thread(std::function<void()> body);

    // Starts the core workers. Fails only when not one could be started: no
    // task would ever run. With fewer than the core count (logged), the pool
    // runs on those and starts more as work comes.
    static tavolen::Result<std::unique_ptr<GrowingPool>, std::string> create(Limits limits,
                                                                             Starter starter = start_thread);
    ~GrowingPool();  // refuses new tasks, runs what is queued, then joins every worker
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    // Queues the task. False, and the task dropped unrun, once the pool is
    // being destroyed. The task must not throw.
    [[nodiscard]] bool post(std::function<void()> task);

    std::size_t threads() const;  // threads started and not yet joined

private:
    using Worker = std::list<std::thread>::iterator;
    GrowingPool(Limits limits, Starter starter);

    tavolen::Result<void, std::string> start_worker() REQUIRES(mu_);
    std::optional<std::string> grow() REQUIRES(mu_);
    // Waits until there is a task, an ended worker to join or the pool stops;
    // true when an extra worker's linger ran out instead.
    bool wait_for_work(tavolen::MutexLock& lock) REQUIRES(mu_);
    void work(Worker self);

    const Limits limits_;
    const Starter starter_;
    mutable tavolen::Mutex mu_;
    std::condition_variable work_cv_;
    std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
    std::list<std::thread> workers_ GUARDED_BY(mu_);
    // Extra workers that ended, joined by the next worker that is free.
    std::vector<std::thread> ended_ GUARDED_BY(mu_);
    std::size_t unjoined_ GUARDED_BY(mu_) = 0;
    std::size_t waiting_ GUARDED_BY(mu_) = 0;
    bool start_failing_ GUARDED_BY(mu_) = false;  // the last start failed (and was logged)
    bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace tavolen_lib
