#pragma once
// The query helpers that Connection and Pool share. Parameters are given one
// by one; `Derived` supplies the *_with forms that take a Params list (which
// callers use directly for SQL built at run time).
//
//   auto n = TRY(x.execute("DELETE FROM kv_store WHERE key = ?", key));        // rows changed
//   auto all = TRY(x.fetch_all<Account>("SELECT * FROM accounts WHERE user_id = ?", user));
//   auto one = TRY(x.fetch_optional<Transaction>("SELECT * FROM transactions WHERE id = ?", id));
//   auto it = TRY(x.fetch_one<PlaidItem>("SELECT * FROM plaid_items WHERE item_id = ?", id));  // RowNotFound

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db_error.hpp"
#include "db/row.hpp"
#include "db/value.hpp"
#include "error/result.hpp"

namespace tavolen::db {

// A record type that can be read from a row.
template <typename T>
concept FromRow = requires(const Row& row) {
    { T::from_row(row) } -> std::same_as<Result<T, DbError>>;
};

// Positional parameters given one by one.
template <typename... A>
concept ParamList = (std::constructible_from<Param, A &&> && ...);

template <typename Derived>
class Queries {
public:
    // Runs one statement; answers the number of rows it changed.
    template <typename... A>
        requires ParamList<A...>
    Result<std::uint64_t, DbError> execute(std::string_view sql, A&&... args) {
        return self().execute_with(sql, Params{Param(std::forward<A>(args))...});
    }

    // Every row as T, or the first failing row's error (no partial list).
    template <FromRow T, typename... A>
        requires ParamList<A...>
    Result<std::vector<T>, DbError> fetch_all(std::string_view sql, A&&... args) {
        return self().template fetch_all_with<T>(sql, Params{Param(std::forward<A>(args))...});
    }

    // The first row as T, or nothing when the query answers no row.
    template <FromRow T, typename... A>
        requires ParamList<A...>
    Result<std::optional<T>, DbError> fetch_optional(std::string_view sql, A&&... args) {
        return self().template fetch_optional_with<T>(sql, Params{Param(std::forward<A>(args))...});
    }

    // The first row as T; RowNotFound when there is none.
    template <FromRow T, typename... A>
        requires ParamList<A...>
    Result<T, DbError> fetch_one(std::string_view sql, A&&... args) {
        return self().template fetch_one_with<T>(sql, Params{Param(std::forward<A>(args))...});
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace tavolen::db
