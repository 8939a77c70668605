/*
 * Builds the process-wide table of core operations once and hands out a reference to it. Pool
 * creation, migrations and clearing the access URL fail with a message saying that part is absent,
 * closing a pool does nothing, and the Plaid entry builds a real client.
 */
#include "commands/auth/core_operations.hpp"

#include "plaid/plaid_client.hpp"

namespace tavolen_lib::auth {
namespace {

// Parts of the core this build does not contain yet answer a clear error
// rather than pretending to work.
CoreOperations bound_to_core() {
    CoreOperations ops;
    ops.create_pool = [](const tavolen::AppConfig&) -> tavolen::AppResult<std::shared_ptr<tavolen::db::Pool>> {
        return tavolen::fail(tavolen::AppError::internal("the encrypted store is not part of this build"));
    };
    ops.run_migrations = [](tavolen::db::Pool&) -> tavolen::Result<void, std::string> {
        return tavolen::fail(std::string("the schema migrations are not part of this build"));
    };
    ops.close_pool = [](tavolen::db::Pool&) {};
    ops.clear_simplefin_access_url = [](tavolen::db::Pool&) -> tavolen::Result<void, std::string> {
        return tavolen::fail(std::string("the SQL access layer is not part of this build"));
    };
    ops.new_plaid_client = [](const std::string& client_id, const std::string& secret,
                              const std::string& environment) {
        return std::make_shared<tavolen::plaid::PlaidClient>(client_id, secret, environment);
    };
    // Yields an empty pointer, so a caller gets no SimpleFIN client rather than an error.
    ops.new_simplefin_client = [](const std::string&) { return std::shared_ptr<tavolen::simplefin::SimplefinClient>(); };
    return ops;
}

}  // namespace

CoreOperations& core_operations() {
    // A function-local static is built once, on the first call, with thread-safe initialisation.
    // The reference is not const, so an assignment to an entry is seen by every later caller.
    static CoreOperations ops = bound_to_core();
    return ops;
}

}  // namespace tavolen_lib::auth
