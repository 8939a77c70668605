#pragma once
// The session state of the application and the one mutex around it.
//
// The mutex carries a poisoned mark: when an exception escapes while a holder
// has the state locked, the state may be half-changed, so every later taker
// is refused with "state mutex poisoned" for the rest of the process.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/forward.hpp"
#include "common/mutex.hpp"
#include "error/command_error.hpp"
#include "error/result.hpp"
#include "models/local_user.hpp"

namespace tavolen_lib {

using tavolen::LOCAL_USER_ID;
inline constexpr std::string_view kStateMutexPoisoned = "state mutex poisoned";

struct DesktopAppState {
    std::shared_ptr<tavolen::db::Pool> db_pool;                       // present only while unlocked
    std::shared_ptr<tavolen::plaid::PlaidClient> plaid_client;        // present when configured
    std::shared_ptr<tavolen::simplefin::SimplefinClient> simplefin_client;
    std::string user_id{LOCAL_USER_ID};
    bool unlocked = false;
};

class StateMutex;

// Exclusive access to the state for the guard's lifetime. Take it only to
// check, copy or replace fields; never hold it across a wait.
class StateGuard {
public:
    StateGuard(StateGuard&& other) noexcept;
    StateGuard& operator=(StateGuard&&) = delete;
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    ~StateGuard();

    DesktopAppState& operator*() const;
    DesktopAppState* operator->() const;

private:
    friend class StateMutex;
    explicit StateGuard(StateMutex& owner);

    StateMutex* owner_;
    std::unique_lock<tavolen::Mutex> lock_;
    int exceptions_at_entry_;
};

class StateMutex {
public:
    StateMutex() = default;
    StateMutex(const StateMutex&) = delete;
    StateMutex& operator=(const StateMutex&) = delete;

    // Fails with "state mutex poisoned" once a holder has ended abnormally.
    tavolen::Result<StateGuard, CommandError> lock();
    bool poisoned() const { return poisoned_.load(); }

private:
    friend class StateGuard;

    tavolen::Mutex mu_;
    std::atomic<bool> poisoned_{false};
    DesktopAppState state_ GUARDED_BY(mu_);
};

}  // namespace tavolen_lib
