#pragma once
// The main thread owns every window, web view, tray and menu operation; work
// asked for from a task is carried there through this queue.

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
