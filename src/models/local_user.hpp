#pragma once

#include <string_view>

namespace tavolen {

// The one local user, bound as user_id in every per-user row and query. The
// first migration seeds the users table with the same id.
inline constexpr std::string_view LOCAL_USER_ID = "00000000-0000-0000-0000-000000000001";

}  // namespace tavolen
