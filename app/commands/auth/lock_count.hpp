#pragma once
// Every lock of the session (lock_app, reset_database) is counted, while the
// state mutex is held, so that an unlock running at the same time can tell
// at its installation that a lock came after its start: the lock wins.

#include <cstdint>
#include <string_view>

namespace tavolen_lib::commands::auth {

inline constexpr std::string_view kLockedDuringUnlock = "unlock abandoned: the app was locked while it was unlocking";

// Both are called with the state mutex held.
void count_session_lock();
std::uint64_t session_locks();

}  // namespace tavolen_lib::commands::auth
