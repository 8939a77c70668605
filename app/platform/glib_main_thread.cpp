#include "platform/main_thread.hpp"

#include <glib.h>

#include <exception>
#include <memory>
#include <thread>

#include "log/log.hpp"
#include "platform/glib_owned.hpp"

// GCC says ThreadSanitizer is on with a macro, clang only through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define TAVOLEN_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVOLEN_UNDER_TSAN 1
#endif
#endif
#if defined(TAVOLEN_UNDER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace tavolen_lib::platform {

namespace {

// GLib hands the job from the posting thread to the main thread under locks
// of its own that ThreadSanitizer cannot see; these two calls state that
// hand-over to it (nothing in other builds).
void handed_over([[maybe_unused]] const void* job) {
#if defined(TAVOLEN_UNDER_TSAN)
    __tsan_release(const_cast<void*>(job));
#endif
}
void taken_over([[maybe_unused]] const void* job) {
#if defined(TAVOLEN_UNDER_TSAN)
    __tsan_acquire(const_cast<void*>(job));
#endif
}

gboolean run_job(gpointer data) {
    taken_over(data);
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
    glib::Source source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_job, heap_job, nullptr);  // run_job takes the job over
    handed_over(heap_job);
    g_source_attach(source.get(), g_main_context_default());
}

bool GlibMainThread::is_current() const { return std::this_thread::get_id() == owner_; }

}  // namespace tavolen_lib::platform
