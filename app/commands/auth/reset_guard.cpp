/*
 * One process-wide atomic flag: set on an open failure, cleared on success or reset, read by
 * reset_allowed.
 */
#include "commands/auth/reset_guard.hpp"

#include <atomic>

#include "commands/auth/auth_commands.hpp"

namespace tavolen_lib::commands::auth {
namespace {
std::atomic<bool> open_failed{false};
}

void mark_open_failure() { open_failed = true; }
void clear_open_failure() { open_failed = false; }
bool reset_allowed() { return open_failed.load(); }

}  // namespace tavolen_lib::commands::auth
