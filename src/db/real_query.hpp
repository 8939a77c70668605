#pragma once
// A query answering one number, such as a COALESCE(SUM(...), 0.0).

#include <string_view>

#include "db/db_error.hpp"
#include "db/pool.hpp"
#include "error/result.hpp"

namespace tavolen::db {

// The first column of the first row as a double (an integer reads as its
// double). No row, a NULL or a text fails with a decode error.
Result<double, DbError> fetch_real_with(Pool& pool, std::string_view sql, const Params& params);

template <typename... A>
    requires ParamList<A...>
Result<double, DbError> fetch_real(Pool& pool, std::string_view sql, A&&... args) {
    return fetch_real_with(pool, sql, Params{Param(std::forward<A>(args))...});
}

}  // namespace tavolen::db
