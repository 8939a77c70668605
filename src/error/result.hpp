#pragma once
// Errors as values: every fallible operation of the core returns Result<T, E>.
// Success converts implicitly from T; failure is spelled `fail(error)` so that
// Result<std::string, std::string> stays unambiguous.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavolen {

template <typename E>
struct Failure {
    E error;
};

template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                      !std::is_same_v<std::decay_t<U>, Result> &&
                                                      !std::is_same_v<std::decay_t<U>, T>>>
    Result(U&& value) : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}

    bool has_value() const { return storage_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(storage_); }
    const T& value() const& { assert(has_value()); return std::get<0>(storage_); }
    // By value, so that `for (auto& x : query().value())` does not dangle.
    T value() && { assert(has_value()); return std::get<0>(std::move(storage_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!has_value()); return std::get<1>(storage_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(storage_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(storage_)); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> storage_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename F, typename = std::enable_if_t<std::is_constructible_v<E, F&&>>>
    Result(Failure<F> failure) : error_(E(std::move(failure.error))) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    E& error() & { assert(!has_value()); return *error_; }
    const E& error() const& { assert(!has_value()); return *error_; }
    E&& error() && { assert(!has_value()); return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace tavolen

// Early return on failure, yielding the value on success (GNU statement
// expression, supported by GCC and Clang). The error converts to the
// enclosing function's error type, e.g. DbError -> AppError.
#define TRY(expr) TAVOLEN_TRY_IMPL_(expr, TAVOLEN_TRY_NAME_(__COUNTER__))
// A fresh name per use keeps nested TRYs (a TRY inside a lambda inside a TRY)
// free of shadowing.
#define TAVOLEN_TRY_CONCAT_(a, b) a##b
#define TAVOLEN_TRY_NAME_(n) TAVOLEN_TRY_CONCAT_(_tavolen_try_result_, n)
#define TAVOLEN_TRY_IMPL_(expr, name)                                         \
    ({                                                                        \
        auto name = (expr);                                                   \
        if (!name)                                                            \
            return ::tavolen::fail(std::move(name).error());                  \
        std::move(name).value();                                              \
    })
