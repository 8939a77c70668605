#pragma once
// Worker threads that grow with the work: a task that finds every worker busy
// gets a new one (up to a ceiling), and a worker beyond the core count that
// has had nothing to do for a while ends. Commands block on the network, the
// keyring and the store; with a fixed pool a few slow servers would hold
// every worker and a data query would queue behind them. asio's thread_pool
// has a fixed size, hence this.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>
#include <vector>

#include "common/mutex.hpp"

namespace tavolen_lib {

class GrowingPool {
public:
    struct Limits {
        std::size_t core = 4;        // started at once, never end before the pool does
        std::size_t ceiling = 256;   // beyond this, tasks wait for a free worker
        std::chrono::milliseconds linger{10000};  // how long an extra worker waits for work
    };

    explicit GrowingPool(Limits limits);
    ~GrowingPool();  // runs what is queued, then joins every worker
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    // The task must not throw.
    void post(std::function<void()> task);

    std::size_t threads() const;  // workers alive now

private:
    using Worker = std::list<std::thread>::iterator;
    void start_worker() REQUIRES(mu_);
    void work(Worker self);
    std::vector<std::thread> take_ended() REQUIRES(mu_);

    const Limits limits_;
    mutable tavolen::Mutex mu_;
    std::condition_variable work_cv_;
    std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
    std::list<std::thread> workers_ GUARDED_BY(mu_);
    // Extra workers that ended, joined by the next post() or the destructor.
    std::vector<std::thread> ended_ GUARDED_BY(mu_);
    std::size_t waiting_ GUARDED_BY(mu_) = 0;
    bool stopping_ GUARDED_BY(mu_) = false;
};

}  // namespace tavolen_lib
