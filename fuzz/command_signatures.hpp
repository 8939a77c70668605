#pragma once
// The parameters that the command table declares, command by command, decoded
// by the table's own decoder. The fuzz build does not link the shell, whose
// handlers need a running session, so the list is kept here; the shell's
// tests check it against the real table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/bridge/command_table.hpp"

namespace tavolen_fuzz {

using tavolen_lib::Json;

struct Signature {
    std::string name;
    std::vector<std::string> keys;
    // Nothing on success, else the whole "invalid args" text.
    std::optional<std::string> (*decode)(const Signature&, const Json& args);
};

template <typename... Params>
std::optional<std::string> decode_with(const Signature& signature, const Json& args) {
    auto decoded = tavolen_lib::command_detail::decode_params<std::tuple<Params...>>(
        signature.name, signature.keys, args, std::index_sequence_for<Params...>{});
    if (decoded) return std::nullopt;
    return std::move(decoded).error();
}

template <typename... Params>
Signature command(std::string name, std::vector<std::string> keys) {
    return Signature{std::move(name), std::move(keys), &decode_with<Params...>};
}

inline const std::vector<Signature>& command_signatures() {
    using Text = std::string;
    using OptText = std::optional<std::string>;
    using OptInt = std::optional<std::int64_t>;
    using OptBool = std::optional<bool>;
    using OptTexts = std::optional<std::vector<std::string>>;
    static const std::vector<Signature> all = {
        command<>("unlock_app", {}),
        command<>("lock_app", {}),
        command<>("is_authenticated", {}),
        command<Text, Text, Text>("set_plaid_credentials", {"clientId", "secret", "environment"}),
        command<Text>("set_simplefin_token", {"setupToken"}),
        command<>("reset_database", {}),
        command<>("get_onboarding_status", {}),
        command<bool>("set_autolaunch", {"enabled"}),
        command<>("show_main_window", {}),
        command<>("get_autolaunch_status", {}),
        command<>("get_widget_snapshot", {}),
        command<>("get_accounts", {}),
        command<OptText, OptText, OptText, OptInt, OptInt>("get_transactions",
                                                           {"accountId", "startDate", "endDate", "limit", "offset"}),
        command<Text>("get_transaction", {"id"}),
        command<OptText>("get_weekly_summary", {"date"}),
        command<OptText, OptBool>("get_recurring", {"accountId", "activeOnly"}),
        command<>("get_forecast", {}),
        command<OptInt>("get_networth_history", {"days"}),
        command<>("get_summary_history", {}),
        command<>("get_trends", {}),
        command<>("get_alerts", {}),
        command<>("sync_all", {}),
        command<>("sync_simplefin", {}),
        command<>("create_plaid_link_token", {}),
        command<Text>("create_plaid_update_link_token", {"itemId"}),
        command<Text, OptText, OptText, OptTexts>(
            "exchange_public_token", {"publicToken", "institutionId", "institutionName", "selectedAccountIds"}),
        command<>("get_plaid_items", {}),
        command<Text>("unlink_account", {"itemId"}),
        command<Text>("confirm_item_reauth", {"itemId"}),
        command<>("wipe_all_data", {}),
        // The shell's plugins.
        command<Text, OptText>("plugin:opener|open_url", {"url", "with"}),
        command<OptText>("plugin:app|page_loaded", {"path"}),
        command<>("plugin:autostart|enable", {}),
        command<>("plugin:autostart|disable", {}),
        command<>("plugin:autostart|is_enabled", {}),
        command<>("plugin:updater|check", {}),
        command<>("plugin:updater|download_and_install", {}),
        command<>("plugin:process|restart", {}),
    };
    return all;
}

inline const Signature* find_signature(std::string_view name) {
    for (const auto& signature : command_signatures())
        if (signature.name == name) return &signature;
    return nullptr;
}

// A failure must name the first key it failed on and the command, in the
// table's own wording.
inline bool well_formed_failure(const Signature& signature, const std::string& failure) {
    for (const auto& key : signature.keys) {
        const std::string prefix = "invalid args `" + key + "` for command `" + signature.name + "`: ";
        if (failure.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace tavolen_fuzz
