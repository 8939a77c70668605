/*
 * Implements the session guard by sending every variant through one helper that locks the app
 * state, checks it, and copies out the pool and only the clients asked for, all inside one scope.
 * The public wrappers then decide, outside the lock, whether a missing client is an error
 * (with_plaid, with_simplefin) or is left empty (copying_plaid). copy_user_id takes the lock again
 * on its own.
 */
#include "commands/frame/guard.hpp"

#include "lib/app.hpp"

namespace tavolen_lib::commands {
namespace {

// Wraps a fixed message as a CommandError, copying the string_view constant into an owned string.
CommandError text(std::string_view message) { return CommandError(std::string(message)); }

// What one take of the mutex copies; clients only when asked for.
struct Copied {
    PoolHandle pool;
    std::optional<tavolen::plaid::PlaidClient> plaid;
    std::optional<tavolen::simplefin::SimplefinClient> simplefin;
};

struct Wanted {
    bool plaid = false;
    bool simplefin = false;
};

// The inner braces end the lock before the return, so the copies leave with no mutex held.
CommandResult<Copied> take(App& app, Wanted wanted) {
    Copied copied;
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        if (!(*state)->unlocked) return tavolen::fail(text(kNotAuthenticated));
        if (!(*state)->db_pool) return tavolen::fail(text(kDatabaseNotOpen));
        copied.pool = (*state)->db_pool;
        // A client is copied only when it is both asked for and present; otherwise it stays
        // nullopt for the caller to judge.
        if (wanted.plaid && (*state)->plaid_client) copied.plaid.emplace(*(*state)->plaid_client);
        if (wanted.simplefin && (*state)->simplefin_client) copied.simplefin.emplace(*(*state)->simplefin_client);
    }
    return copied;
}

}  // namespace

CommandResult<PoolHandle> require_unlocked(App& app) {
    auto copied = TRY(take(app, {}));
    return std::move(copied.pool);
}

CommandResult<WithPlaid> require_unlocked_with_plaid(App& app) {
    auto copied = TRY(take(app, {.plaid = true}));
    // Tested after take has released the lock, so a missing client never fails while the mutex is
    // held.
    if (!copied.plaid) return tavolen::fail(text(kPlaidNotConfigured));
    return WithPlaid{std::move(copied.pool), std::move(*copied.plaid)};
}

CommandResult<WithSimplefin> require_unlocked_with_simplefin(App& app) {
    auto copied = TRY(take(app, {.simplefin = true}));
    if (!copied.simplefin) return tavolen::fail(text(kSimplefinNotConfigured));
    return WithSimplefin{std::move(copied.pool), std::move(*copied.simplefin)};
}

CommandResult<WithOptionalPlaid> require_unlocked_copying_plaid(App& app) {
    auto copied = TRY(take(app, {.plaid = true}));
    return WithOptionalPlaid{std::move(copied.pool), std::move(copied.plaid)};
}

CommandResult<std::string> copy_user_id(App& app) {
    auto state = app.state().lock();
    if (!state) return tavolen::fail(state.error());
    return (*state)->user_id;
}

}  // namespace tavolen_lib::commands
