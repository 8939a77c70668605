#include "lib/state/app_state.hpp"

#include <exception>

namespace tavolen_lib {

StateGuard::StateGuard(StateMutex& owner)
    : owner_(&owner), lock_(owner.mu_), exceptions_at_entry_(std::uncaught_exceptions()) {}

StateGuard::StateGuard(StateGuard&& other) noexcept
    : owner_(other.owner_), lock_(std::move(other.lock_)), exceptions_at_entry_(other.exceptions_at_entry_) {
    other.owner_ = nullptr;
}

StateGuard::~StateGuard() {
    // More exceptions in flight than when the lock was taken: this guard is
    // being unwound by a failure of its holder.
    if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_.store(true);
}

// The guard holds mu_ from its construction to its end; the analysis cannot
// follow a lock that travels in a Result, so these two are exempt.
DesktopAppState& StateGuard::operator*() const NO_THREAD_SAFETY_ANALYSIS { return owner_->state_; }
DesktopAppState* StateGuard::operator->() const NO_THREAD_SAFETY_ANALYSIS { return &owner_->state_; }

tavolen::Result<StateGuard, CommandError> StateMutex::lock() {
    if (poisoned_.load()) return tavolen::fail(CommandError(std::string(kStateMutexPoisoned)));
    StateGuard guard(*this);
    // A holder may have been unwound while this caller waited for the lock.
    if (poisoned_.load()) return tavolen::fail(CommandError(std::string(kStateMutexPoisoned)));
    return guard;
}

}  // namespace tavolen_lib
