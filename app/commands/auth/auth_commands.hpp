#pragma once
// The session commands: unlock_app, lock_app, is_authenticated,
// set_plaid_credentials, set_simplefin_token, reset_database and
// get_onboarding_status.

#include <cstdint>
#include <string>
#include <string_view>

#include "error/command_error.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::auth {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::auth";

void register_auth_commands(App& app);

// Every lock counted after `locks_before` (session_locks(), taken when the
// unlock was asked for) wins over this unlock; the first form takes it now.
CommandResult<bool> unlock_app(App& app);
CommandResult<bool> unlock_app(App& app, std::uint64_t locks_before);
CommandResult<void> lock_app(App& app);
CommandResult<bool> is_authenticated(App& app);
CommandResult<void> set_plaid_credentials(App& app, const std::string& client_id, const std::string& secret,
                                          const std::string& environment);
CommandResult<void> set_simplefin_token(App& app, const std::string& setup_token);
CommandResult<void> reset_database(App& app);
bool get_onboarding_status(App& app);

// Whether reset_database may run: only after an unlock in this process passed
// the device-owner prompt and then could not open the store.
bool reset_allowed();

}  // namespace tavolen_lib::commands::auth
