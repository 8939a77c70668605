#pragma once
// The parameters that the command table declares, command by command, decoded
// by the table's own decoder. The fuzz build does not link the shell, whose
// handlers need a running session, so it reads the areas' declarations, the
// same ones the registrations bind their handlers to; an area's `all` left
// out here shows in the shell's tests, which compare this list with the table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/auth/auth_signatures.hpp"
#include "commands/data/data_signatures.hpp"
#include "commands/settings/settings_signatures.hpp"
#include "commands/sync/sync_signatures.hpp"
#include "commands/tray/tray_signatures.hpp"
#include "lib/bridge/command_table.hpp"
#include "setup/plugins/plugin_signatures.hpp"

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
Signature signature_of(const tavolen_lib::CommandSignature<Params...>& declared) {
    return Signature{std::string(declared.name), std::vector<std::string>(declared.keys.begin(), declared.keys.end()),
                     &decode_with<Params...>};
}

template <typename... Declared>
void append(std::vector<Signature>& out, const std::tuple<Declared...>& area) {
    std::apply([&out](const auto&... declared) { (out.push_back(signature_of(declared)), ...); }, area);
}

inline const std::vector<Signature>& command_signatures() {
    namespace commands = tavolen_lib::commands;
    static const std::vector<Signature> all = [] {
        std::vector<Signature> out;
        append(out, commands::auth::signatures::all);
        append(out, commands::tray::signatures::all);
        append(out, commands::data::signatures::all);
        append(out, commands::sync::signatures::all);
        append(out, commands::settings::signatures::all);
        append(out, tavolen_lib::plugins::signatures::all);
        return out;
    }();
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
