#pragma once
// A std::mutex and its scoped lock, annotated for Clang's thread-safety
// analysis (common/thread_annotations.hpp), so that the compiler checks every
// GUARDED_BY field is read and written with its lock held.
//
//   Mutex mu_;
//   std::vector<Item> items_ GUARDED_BY(mu_);
//
//   MutexLock lock(mu_);
//   while (items_.empty()) cv_.wait(lock.native());   // held again on return
//   items_.pop_back();

#include <condition_variable>
#include <mutex>

#include "common/thread_annotations.hpp"

namespace tavolen {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mu_.lock(); }
    void unlock() RELEASE() { mu_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mu_;
};

// Holds a Mutex for its scope; may be released and taken again inside it
// (to run work outside the lock), and hands its std::unique_lock to a
// std::condition_variable, whose waits return with the mutex held again.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mu) ACQUIRE(mu) : lock_(mu.mu_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }

    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace tavolen
