#pragma once
// A command's name, its argument keys and the types of the parameters they
// decode into, declared once per area (app/commands/<area>/<area>_signatures.hpp)
// and read by the registration, which binds a handler to it, by the fuzzer,
// which decodes arbitrary arguments against it without a session, and by the
// driver's listing of the table. Nothing here needs the handlers.
//
//   inline constexpr auto get_transaction = command_signature<std::string>("get_transaction", "id");
//
// One key per parameter, in parameter order, or it does not compile; a
// handler whose parameters differ from the declared types does not compile
// either (CommandTable::add).

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace tavolen_lib {

template <typename... Params>
struct CommandSignature {
    using params = std::tuple<Params...>;
    static constexpr std::size_t arity = sizeof...(Params);

    std::string_view name;
    std::array<std::string_view, arity> keys;
};

template <typename... Params, typename... Keys>
consteval CommandSignature<Params...> command_signature(std::string_view name, Keys... keys) {
    static_assert(sizeof...(Keys) == sizeof...(Params), "a command declares one argument key per parameter");
    return CommandSignature<Params...>{name, {std::string_view(keys)...}};
}

}  // namespace tavolen_lib
