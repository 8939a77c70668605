#pragma once
// The session guard at the start of every command of the data, sync and
// settings areas. It takes the state mutex once, checks it in this order
//
//   poisoned           -> "state mutex poisoned"
//   not unlocked       -> "not authenticated"
//   no pool            -> "database not open"
//
// copies what the command needs (a shared handle of the pool, a copy of a
// client), releases the mutex, and only then tests for a required client
// ("Plaid not configured" / "SimpleFIN not configured"). The guard logs
// nothing. Nothing it hands out keeps the mutex: use the copies freely
// across database and network waits.
//
//   auto pool = TRY(commands::require_unlocked(app));
//   auto [pool, plaid] = TRY(commands::require_unlocked_with_plaid(app));

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/command_error.hpp"
#include "plaid/plaid_client.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen::db {
class Pool;
}

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands {

inline constexpr std::string_view kNotAuthenticated = "not authenticated";
inline constexpr std::string_view kDatabaseNotOpen = "database not open";
inline constexpr std::string_view kPlaidNotConfigured = "Plaid not configured";
inline constexpr std::string_view kSimplefinNotConfigured = "SimpleFIN not configured";

// Keeps the store open for as long as the command holds it, even across a lock_app.
using PoolHandle = std::shared_ptr<tavolen::db::Pool>;

struct WithPlaid {
    PoolHandle pool;
    tavolen::plaid::PlaidClient plaid;
};

struct WithSimplefin {
    PoolHandle pool;
    tavolen::simplefin::SimplefinClient simplefin;
};

// For the commands that use Plaid when it is there and go on without it.
struct WithOptionalPlaid {
    PoolHandle pool;
    std::optional<tavolen::plaid::PlaidClient> plaid;
};

CommandResult<PoolHandle> require_unlocked(App& app);
CommandResult<WithPlaid> require_unlocked_with_plaid(App& app);
CommandResult<WithSimplefin> require_unlocked_with_simplefin(App& app);
CommandResult<WithOptionalPlaid> require_unlocked_copying_plaid(App& app);

// A later, short take of the mutex, with the same poison test and text: the
// session's user id.
CommandResult<std::string> copy_user_id(App& app);

}  // namespace tavolen_lib::commands
