#include "platform/main_thread.hpp"

#include <glib.h>

#include <exception>
#include <memory>
#include <thread>

#include "log/log.hpp"

namespace tavolen_lib::platform {

namespace {

gboolean run_job(gpointer data) {
    std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
    try {
        (*job)();
    } catch (const std::exception& e) {
        // A failing job must not unwind into GLib's C frames.
        tavolen::log::error("tavolen_lib", "main-thread job failed", {{"error", e.what()}});
    } catch (...) {
        tavolen::log::error("tavolen_lib", "main-thread job failed", {{"error", "unknown exception"}});
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

GlibMainThread::GlibMainThread() : owner_(std::this_thread::get_id()) {}

void GlibMainThread::post(std::function<void()> job) {
    auto* heap_job = new std::function<void()>(std::move(job));
    // Always through a source, even on the main thread itself: a job never runs
    // inside its poster, and sources of one priority run in the order attached.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_job, heap_job, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool GlibMainThread::is_current() const { return std::this_thread::get_id() == owner_; }

}  // namespace tavolen_lib::platform
