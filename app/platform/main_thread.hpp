#pragma once
// The main thread owns every window, web view, tray and menu operation; work
// asked for from a task is carried there through this queue.

#include <cassert>
#include <functional>
#include <thread>

namespace tavolen_lib::platform {

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues `job` to run on the main thread, after the jobs queued before it.
    virtual void post(std::function<void()> job) = 0;
    virtual bool is_current() const = 0;
};

// For the functions that must run on the main thread (GTK is not
// thread-safe): a debug build stops when one is called from another thread.
inline void assert_main_thread([[maybe_unused]] const MainThread& main_thread) {
    assert(main_thread.is_current() && "called off the main thread");
}

// The GLib default main context's thread (the GTK shell and the driver both
// run a GLib main loop on their main thread). Construct it on that thread.
class GlibMainThread final : public MainThread {
public:
    GlibMainThread();
    void post(std::function<void()> job) override;
    bool is_current() const override;

private:
    std::thread::id owner_;
};

}  // namespace tavolen_lib::platform
