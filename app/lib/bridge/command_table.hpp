#pragma once
// The table of named commands that the pages invoke.
//
// Each command is registered with its exact, case-sensitive name, where it
// runs (the main thread or a task on the runtime), its argument keys in
// parameter order, and a handler whose parameters after `App&` are decoded
// from the invocation's JSON object in that order. The commands of the pages
// are registered against their declaration (lib/bridge/command_signature.hpp),
// which a handler with other parameter types fails to compile against:
//
//   table.add_async(signatures::get_transaction,
//       [](App& app, std::string id) -> CommandResult<Transaction> { ... });
//
// A handler answers a tavolen::Result<T, E> (E is CommandError, std::string or
// anything with display()), or a plain value when it cannot fail. T converts
// to JSON through nlohmann's to_json for ordered_json (records in field order);
// void answers null. Register every command before the event loop starts: the
// table is only read afterwards.

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/command_error.hpp"
#include "lib/bridge/command_args.hpp"
#include "lib/bridge/command_signature.hpp"
#include "lib/bridge/responder.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {

class App;

enum class RunsOn { MainThread, Task };

namespace command_detail {

template <typename F>
struct handler_traits : handler_traits<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct handler_traits<R (C::*)(App&, A...) const> {
    using result = R;
    using params = std::tuple<std::decay_t<A>...>;
};
template <typename C, typename R, typename... A>
struct handler_traits<R (C::*)(App&, A...)> : handler_traits<R (C::*)(App&, A...) const> {};
template <typename R, typename... A>
struct handler_traits<R (*)(App&, A...)> {
    using result = R;
    using params = std::tuple<std::decay_t<A>...>;
};
template <typename R, typename... A>
struct handler_traits<R(App&, A...)> : handler_traits<R (*)(App&, A...)> {};

template <typename T>
struct is_result : std::false_type {};
template <typename T, typename E>
struct is_result<tavolen::Result<T, E>> : std::true_type {};

inline std::string message_of(const CommandError& e) { return e.message; }
inline std::string message_of(const std::string& e) { return e; }
template <typename E>
auto message_of(const E& e) -> decltype(e.display()) {
    return e.display();
}

template <typename R>
Answer to_answer(R&& outcome) {
    using Plain = std::decay_t<R>;
    if constexpr (is_result<Plain>::value) {
        if (!outcome) return tavolen::fail(message_of(outcome.error()));
        if constexpr (std::is_void_v<typename Plain::value_type>) {
            return Json(nullptr);
        } else {
            return Json(std::move(outcome).value());
        }
    } else {
        return Json(std::forward<R>(outcome));
    }
}

template <typename Params, std::size_t... I>
tavolen::Result<Params, std::string> decode_params([[maybe_unused]] std::string_view command,
                                                   [[maybe_unused]] const std::vector<std::string>& keys,
                                                   [[maybe_unused]] const Json& args, std::index_sequence<I...>) {
    std::optional<std::string> failure;
    std::tuple<std::optional<std::tuple_element_t<I, Params>>...> slots;
    // Left to right, stopping at the first failure: only it is reported.
    (
        [&] {
            if (failure) return;
            auto decoded = args::decode<std::tuple_element_t<I, Params>>(command, keys[I], args);
            if (decoded)
                std::get<I>(slots).emplace(std::move(decoded).value());
            else
                failure = std::move(decoded).error();
        }(),
        ...);
    if (failure) return tavolen::fail(std::move(*failure));
    return Params{std::move(*std::get<I>(slots))...};
}

}  // namespace command_detail

class CommandTable {
public:
    using Erased = std::function<Answer(App&, const Json& args)>;
    // Runs on the main thread when a task command's invoke is accepted, and
    // answers the body of its task.
    using Accept = std::function<Erased(App&)>;

    template <typename F>
    void add_sync(std::string name, std::initializer_list<std::string> keys, F handler) {
        add(std::move(name), RunsOn::MainThread, std::vector<std::string>(keys), std::move(handler));
    }
    template <typename F>
    void add_async(std::string name, std::initializer_list<std::string> keys, F handler) {
        add(std::move(name), RunsOn::Task, std::vector<std::string>(keys), std::move(handler));
    }

    template <typename F, typename... Params>
    void add_sync(const CommandSignature<Params...>& signature, F handler) {
        add(signature, RunsOn::MainThread, std::move(handler));
    }
    template <typename F, typename... Params>
    void add_async(const CommandSignature<Params...>& signature, F handler) {
        add(signature, RunsOn::Task, std::move(handler));
    }

    template <typename F, typename... Params>
    void add(const CommandSignature<Params...>& signature, RunsOn runs_on, F handler) {
        static_assert(std::is_same_v<typename command_detail::handler_traits<F>::params, std::tuple<Params...>>,
                      "the handler's parameters after App& differ from the types its command declares");
        add(std::string(signature.name), runs_on,
            std::vector<std::string>(signature.keys.begin(), signature.keys.end()), std::move(handler));
    }

    template <typename F>
    void add(std::string name, RunsOn runs_on, std::vector<std::string> keys, F handler) {
        constexpr std::size_t arity = std::tuple_size_v<typename command_detail::handler_traits<F>::params>;
        if (keys.size() != arity) registration_fault(name, "argument keys do not match the handler's parameters");
        Erased run = erase(name, keys, std::move(handler));
        add_erased(std::move(name), runs_on, std::move(keys), std::move(run));
    }

    // A task command that takes something in the order its invokes are
    // accepted, not in the order their tasks happen to start: `accept(App&)`
    // runs on the main thread as the invoke is accepted, and what it answers
    // comes to the handler as its parameter after App&.
    //
    //   table.add_async_accepted(signatures::unlock_app, [](App&) { return session_locks(); },
    //       [](App& app, std::uint64_t locks_before) { ... });
    template <typename A, typename F, typename... Params>
    void add_async_accepted(const CommandSignature<Params...>& signature, A accept, F handler) {
        using Taken = std::decay_t<std::invoke_result_t<A&, App&>>;
        static_assert(
            std::is_same_v<typename command_detail::handler_traits<F>::params, std::tuple<Taken, Params...>>,
            "the handler's parameters after App& differ from what accept answers and the types its command declares");
        std::string name(signature.name);
        std::vector<std::string> keys(signature.keys.begin(), signature.keys.end());
        Accept on_accept = [name, keys, accept = std::move(accept), handler = std::move(handler)](App& app) {
            return erase(name, keys, [handler, taken = accept(app)](App& a, Params... params) {
                return handler(a, taken, std::move(params)...);
            });
        };
        Erased unaccepted = [on_accept](App& app, const Json& args) { return on_accept(app)(app, args); };
        add_erased(std::move(name), RunsOn::Task, std::move(keys), std::move(unaccepted), std::move(on_accept));
    }

    void add_erased(std::string name, RunsOn runs_on, std::vector<std::string> keys, Erased run, Accept accept = {});

    // Runs the named command and answers through `responder`: at once for a
    // main-thread command, from a task for the others (this returns first).
    // Call on the main thread. An unknown name answers
    // "Command {name} not found" and returns false; a task the runtime
    // refuses (it is shutting down) answers why.
    bool dispatch(App& app, std::string_view name, const Json& args, Responder responder) const;

    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;  // in registration order
    RunsOn runs_on(std::string_view name) const;

    struct Listed {
        std::string name;
        std::vector<std::string> keys;  // in parameter order
    };
    std::vector<Listed> listing() const;  // in registration order

private:
    struct Entry {
        std::string name;
        RunsOn runs_on;
        std::vector<std::string> keys;
        Erased run;
        Accept accept;  // none for most: the task runs `run`
    };

    // The handler behind the decoding of its parameters from the invoke's arguments.
    template <typename F>
    static Erased erase(std::string name, std::vector<std::string> keys, F handler) {
        using Params = typename command_detail::handler_traits<F>::params;
        constexpr std::size_t arity = std::tuple_size_v<Params>;
        return [name = std::move(name), keys = std::move(keys), handler = std::move(handler)](
                   App& app, const Json& args) -> Answer {
            auto params = command_detail::decode_params<Params>(name, keys, args, std::make_index_sequence<arity>{});
            if (!params) return tavolen::fail(std::move(params).error());
            return std::apply(
                [&](auto&&... decoded) {
                    return command_detail::to_answer(handler(app, std::forward<decltype(decoded)>(decoded)...));
                },
                std::move(params).value());
        };
    }

    [[noreturn]] static void registration_fault(const std::string& name, const char* why);

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

std::string command_not_found(std::string_view name);

}  // namespace tavolen_lib
