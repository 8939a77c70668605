/*
 * Each constant pairs a command name with argument keys given in the order of its type parameters,
 * and register.cpp's lambdas take their arguments in that same order. The tuple at the end gathers
 * all ten constants.
 */
#pragma once
// The data queries as the pages invoke them: names, argument keys and
// parameter types (lib/bridge/command_signature.hpp). Registered in
// register.cpp; `all` is what the fuzzer and the table's listing check read.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "lib/bridge/command_signature.hpp"

namespace tavolen_lib::commands::data::signatures {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

inline constexpr auto get_accounts = command_signature<>("get_accounts");
// Positional: accountId, startDate and endDate decode as optional text, and limit and offset as
// optional integers. The three text keys share one type, so swapping them would still compile.
inline constexpr auto get_transactions = command_signature<OptText, OptText, OptText, OptInt, OptInt>(
    "get_transactions", "accountId", "startDate", "endDate", "limit", "offset");
// The only required argument among the data queries.
inline constexpr auto get_transaction = command_signature<std::string>("get_transaction", "id");
inline constexpr auto get_weekly_summary = command_signature<OptText>("get_weekly_summary", "date");
inline constexpr auto get_forecast = command_signature<>("get_forecast");
inline constexpr auto get_networth_history = command_signature<OptInt>("get_networth_history", "days");
inline constexpr auto get_summary_history = command_signature<>("get_summary_history");
inline constexpr auto get_trends = command_signature<>("get_trends");
inline constexpr auto get_alerts = command_signature<>("get_alerts");
inline constexpr auto get_recurring =
    command_signature<OptText, std::optional<bool>>("get_recurring", "accountId", "activeOnly");

// A signature left out of this tuple can still be registered, but the checks that read `all` do
// not see it.
inline constexpr std::tuple all{get_accounts, get_transactions,     get_transaction,     get_weekly_summary,
                                get_forecast, get_networth_history, get_summary_history, get_trends,
                                get_alerts,   get_recurring};

}  // namespace tavolen_lib::commands::data::signatures
