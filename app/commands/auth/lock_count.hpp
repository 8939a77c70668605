#pragma once
// Every lock of the session (lock_app, reset_database) is counted, while the
// state mutex is held, so that an unlock can tell at its start and at its
// installation that a lock came after the unlock was accepted: the lock wins.

#include <cstdint>
#include <string_view>

namespace tavolen_lib::commands::auth {

inline constexpr std::string_view kLockedDuringUnlock = "unlock abandoned: the app was locked while it was unlocking";

// Counted with the state mutex held; read with it held, or when an unlock is
// accepted (on the main thread, where lock_app runs).
void count_session_lock();
std::uint64_t session_locks();

}  // namespace tavolen_lib::commands::auth
