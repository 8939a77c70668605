#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// state, and which functions expect it held, checked at compile time. Other
// compilers see nothing.
//
//   Mutex mu_;
//   int count_ GUARDED_BY(mu_);
//   void bump_locked() REQUIRES(mu_);
//
// The lock types that carry these are in common/mutex.hpp.

#if defined(__clang__)
#define TAVOLEN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVOLEN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TAVOLEN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TAVOLEN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TAVOLEN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TAVOLEN_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TAVOLEN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TAVOLEN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TAVOLEN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TAVOLEN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVOLEN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TAVOLEN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVOLEN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) TAVOLEN_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) TAVOLEN_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TAVOLEN_THREAD_ANNOTATION(no_thread_safety_analysis)
