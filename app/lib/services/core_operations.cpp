/*
 * Builds the default CoreOperations. Each member is a lambda that calls the db, SimpleFIN or Plaid
 * code directly. Every failure except create_pool's is turned into its display text, so callers
 * only handle strings. The lambdas capture nothing, so the returned set can be copied and replaced
 * one member at a time.
 */
#include "lib/services/core_operations.hpp"

#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "db/pool.hpp"
#include "plaid/plaid_client.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen_lib {

CoreOperations CoreOperations::bound_to_core() {
    CoreOperations ops;
    // The AppResult passes through unchanged, so its error keeps its type and code rather than
    // being turned into text.
    ops.create_pool = [](const tavolen::AppConfig& config) { return tavolen::db::create_pool(config); };
    // Only the error is converted; success returns an empty Result.
    ops.run_migrations = [](tavolen::db::Pool& pool) -> tavolen::Result<void, std::string> {
        if (auto migrated = tavolen::db::run_migrations(pool); !migrated)
            return tavolen::fail(migrated.error().display());
        return {};
    };
    ops.close_pool = [](tavolen::db::Pool& pool) { pool.close(); };
    ops.clear_simplefin_access_url = [](tavolen::db::Pool& pool, const std::string& new_setup_token,
                                        const tavolen::simplefin::SimplefinClient* previous)
        -> tavolen::Result<void, std::string> {
        // A null previous means there is no client to mark, and the stored URL is still removed.
        // retire() runs first, before the store is changed.
        if (previous) previous->retire();
        if (auto cleared = tavolen::simplefin::SimplefinClient::forget_access_url(pool, new_setup_token); !cleared)
            return tavolen::fail(cleared.error().display());
        return {};
    };
    ops.follow_simplefin_token = [](tavolen::db::Pool& pool,
                                    const std::string& setup_token) -> tavolen::Result<bool, std::string> {
        auto followed = tavolen::simplefin::SimplefinClient::follow_setup_token(pool, setup_token);
        if (!followed) return tavolen::fail(followed.error().display());
        // Passes on whether an access URL was removed.
        return *followed;
    };
    // Each call makes a new client, and nothing is cached here.
    ops.new_plaid_client = [](const std::string& client_id, const std::string& secret,
                              const std::string& environment) {
        return std::make_shared<tavolen::plaid::PlaidClient>(client_id, secret, environment);
    };
    ops.new_simplefin_client = [](const std::string& setup_token) {
        return std::make_shared<tavolen::simplefin::SimplefinClient>(setup_token);
    };
    return ops;
}

}  // namespace tavolen_lib
