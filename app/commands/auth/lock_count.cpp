#include "commands/auth/lock_count.hpp"

#include <atomic>

namespace tavolen_lib::commands::auth {
namespace {
// Changed and read with the state mutex held; atomic all the same, so that a
// caller without it cannot tear it.
std::atomic<std::uint64_t> locks{0};
}  // namespace

void count_session_lock() { locks.fetch_add(1); }
std::uint64_t session_locks() { return locks.load(); }

}  // namespace tavolen_lib::commands::auth
