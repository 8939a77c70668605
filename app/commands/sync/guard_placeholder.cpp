/*
 * Checks, under the app state's lock, that the store is unlocked and its pool open, then returns
 * the shared pool with its own copy of the configured Plaid or SimpleFIN client.
 */
#include "commands/sync/guard_placeholder.hpp"
namespace tavolen_lib::sync {
CommandResult<Session> require_plaid(App& app) {
    std::shared_ptr<tavolen::db::Pool> pool;
    std::shared_ptr<tavolen::plaid::PlaidClient> plaid;
    {
        // The lock lives only in this block; the shared_ptr copies keep the pool and client alive
        // after it is released.
        auto state = TRY(app.state().lock());
        // Unlocked is checked first, so a locked store reports "not authenticated" even when no
        // pool is open.
        if (!state->unlocked) return tavolen::fail(CommandError("not authenticated"));
        if (!state->db_pool) return tavolen::fail(CommandError("database not open"));
        pool = state->db_pool;
        plaid = state->plaid_client;
    }
    // Checked after the lock is released, so the authentication and database errors take
    // precedence over a missing client.
    if (!plaid) return tavolen::fail(CommandError("Plaid not configured"));
    return Session{pool, *plaid};
}
CommandResult<SimplefinSession> require_simplefin(App& app) {
    std::shared_ptr<tavolen::db::Pool> pool;
    std::shared_ptr<tavolen::simplefin::SimplefinClient> sf;
    {
        auto state = TRY(app.state().lock());
        if (!state->unlocked) return tavolen::fail(CommandError("not authenticated"));
        if (!state->db_pool) return tavolen::fail(CommandError("database not open"));
        pool = state->db_pool;
        sf = state->simplefin_client;
    }
    if (!sf) return tavolen::fail(CommandError("SimpleFIN not configured"));
    return SimplefinSession{pool, *sf};
}
}
