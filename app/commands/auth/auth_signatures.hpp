#pragma once
// The session commands as the pages invoke them: names, argument keys and
// parameter types (lib/bridge/command_signature.hpp). Registered in
// session_commands.cpp; `all` is what the fuzzer and the table's listing
// check read.

#include <string>
#include <tuple>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::commands::auth::signatures {

inline constexpr auto unlock_app = command_signature<>("unlock_app");
inline constexpr auto lock_app = command_signature<>("lock_app");
inline constexpr auto is_authenticated = command_signature<>("is_authenticated");
inline constexpr auto set_plaid_credentials = command_signature<std::string, std::string, std::string>(
    "set_plaid_credentials", "clientId", "secret", "environment");
inline constexpr auto set_simplefin_token = command_signature<std::string>("set_simplefin_token", "setupToken");
inline constexpr auto reset_database = command_signature<>("reset_database");
inline constexpr auto get_onboarding_status = command_signature<>("get_onboarding_status");

inline constexpr std::tuple all{unlock_app,          lock_app,       is_authenticated,     set_plaid_credentials,
                                set_simplefin_token, reset_database, get_onboarding_status};

}  // namespace tavolen_lib::commands::auth::signatures
