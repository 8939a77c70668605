#pragma once
// Tasks that block until opened, and a count of those that have started: how
// the runtime's tests hold workers busy.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavolen_lib::testing {

class Gate {
public:
    void pass() {
        std::unique_lock lock(mu_);
        ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    bool wait_entered(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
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

    // Opens the gate when it goes out of scope: declared after the pool or
    // runtime whose tasks pass the gate, it lets them end before that is
    // destroyed, even when an assertion leaves the test early.
    class OpenAtExit {
    public:
        explicit OpenAtExit(Gate& gate) : gate_(gate) {}
        ~OpenAtExit() { gate_.open(); }
        OpenAtExit(const OpenAtExit&) = delete;
        OpenAtExit& operator=(const OpenAtExit&) = delete;

    private:
        Gate& gate_;
    };

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int entered_ = 0;    // guarded by mu_
    bool open_ = false;  // guarded by mu_
};

}  // namespace tavolen_lib::testing
