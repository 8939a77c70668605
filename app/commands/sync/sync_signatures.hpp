#pragma once
// The linking and synchronisation commands as the pages invoke them: names,
// argument keys and parameter types (lib/bridge/command_signature.hpp).
// Registered in register.cpp; `all` is what the fuzzer and the table's
// listing check read.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::commands::sync::signatures {

using OptText = std::optional<std::string>;

inline constexpr auto sync_all = command_signature<>("sync_all");
inline constexpr auto sync_simplefin = command_signature<>("sync_simplefin");
inline constexpr auto create_plaid_link_token = command_signature<>("create_plaid_link_token");
inline constexpr auto create_plaid_update_link_token =
    command_signature<std::string>("create_plaid_update_link_token", "itemId");
inline constexpr auto exchange_public_token =
    command_signature<std::string, OptText, OptText, std::optional<std::vector<std::string>>>(
        "exchange_public_token", "publicToken", "institutionId", "institutionName", "selectedAccountIds");

inline constexpr std::tuple all{sync_all, sync_simplefin, create_plaid_link_token, create_plaid_update_link_token,
                                exchange_public_token};

}  // namespace tavolen_lib::commands::sync::signatures
