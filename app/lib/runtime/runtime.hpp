#pragma once
// The asynchronous runtime: worker threads running tasks, one for each task
// at once (the pool grows while every worker is busy), so a task waiting on a
// slow server never delays another that could answer now. A task
// that fails (an exception escaping it) is logged and ends alone; the other
// tasks and the main thread carry on. Every task, detached or not, is counted
// so that the test driver can wait for all of them before it exits.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/mutex.hpp"
#include "error/result.hpp"

namespace tavolen_lib {

class GrowingPool;

class Runtime {
public:
    // threads: the workers kept at all times; 0: one per core, at least four.
    // Fails when not one worker thread can be started.
    static tavolen::Result<std::unique_ptr<Runtime>, std::string> create(std::size_t threads = 0);
    ~Runtime();  // waits for running tasks, then refuses new ones and joins the workers
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Why spawn() refused a task.
    static constexpr std::string_view kShuttingDown = "the application is shutting down";

    // `name` only labels the task's failure in the log. Refused (and the task
    // dropped unrun) once the runtime is being destroyed.
    [[nodiscard]] tavolen::Result<void, std::string> spawn(std::function<void()> task, std::string name = "task");
    // A task that no invocation waits for (a sync started by a command that
    // has already answered). Counted like every other task, so idle() and
    // wait_idle() see it; it must not hold on to the invocation's responder.
    [[nodiscard]] tavolen::Result<void, std::string> spawn_detached(std::function<void()> task, std::string name) {
        return spawn(std::move(task), std::move(name));
    }

    // Blocks until no task is queued or running (tasks spawned by tasks count).
    void wait_idle();
    bool idle() const;

private:
    explicit Runtime(std::unique_ptr<GrowingPool> pool);
    void finished();

    std::unique_ptr<GrowingPool> pool_;
    mutable tavolen::Mutex mu_;
    std::condition_variable idle_cv_;
    // Tasks queued or running, and spawn() calls still inside the pool's post().
    std::size_t outstanding_ GUARDED_BY(mu_) = 0;
    bool closing_ GUARDED_BY(mu_) = false;
};

}  // namespace tavolen_lib
