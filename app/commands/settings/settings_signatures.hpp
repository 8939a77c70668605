#pragma once
// The settings and data-removal commands as the pages invoke them: names,
// argument keys and parameter types (lib/bridge/command_signature.hpp).
// Registered in plaid_items.cpp and reauth.cpp; `all` is what the fuzzer and
// the table's listing check read.

#include <string>
#include <tuple>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::commands::settings::signatures {

inline constexpr auto get_plaid_items = command_signature<>("get_plaid_items");
inline constexpr auto unlink_account = command_signature<std::string>("unlink_account", "itemId");
inline constexpr auto confirm_item_reauth = command_signature<std::string>("confirm_item_reauth", "itemId");
inline constexpr auto wipe_all_data = command_signature<>("wipe_all_data");

inline constexpr std::tuple all{get_plaid_items, unlink_account, confirm_item_reauth, wipe_all_data};

}  // namespace tavolen_lib::commands::settings::signatures
