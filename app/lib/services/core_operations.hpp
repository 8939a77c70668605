#pragma once
// The finance core's operations that the session calls, bound to the core by
// bound_to_core(). Each App holds one set (SessionServices); the test driver
// and the tests replace the ones whose service they cannot reach, before any
// command runs; nothing else does.

#include <functional>
#include <memory>
#include <string>

#include "common/forward.hpp"
#include "config/app_config.hpp"
#include "error/app_error.hpp"
#include "error/result.hpp"

namespace tavolen_lib {

struct CoreOperations {
    static CoreOperations bound_to_core();

    // Opens the store with one keyed connection; its error's display text
    // carries "(code: 26)" for a file the key does not open.
    std::function<tavolen::AppResult<std::shared_ptr<tavolen::db::Pool>>(const tavolen::AppConfig&)> create_pool;
    // The migration error's display text on failure.
    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&)> run_migrations;
    // Waits until no connection of the pool is open any more.
    std::function<void(tavolen::db::Pool&)> close_pool;
    // Marks the previous client (if any) replaced, removes the stored access
    // URL and records the new setup token (SimplefinClient::retire,
    // forget_access_url), so that no claim of the previous token still
    // running stores its URL; the SQL layer's text.
    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&, const std::string& new_setup_token,
                                                     const tavolen::simplefin::SimplefinClient* previous)>
        clear_simplefin_access_url;
    // At an unlock, with the keyring's setup token: removes an access URL
    // claimed with another token and records this one
    // (SimplefinClient::follow_setup_token); answers whether a URL went, or
    // the SQL layer's text.
    std::function<tavolen::Result<bool, std::string>(tavolen::db::Pool&, const std::string& setup_token)>
        follow_simplefin_token;
    std::function<std::shared_ptr<tavolen::plaid::PlaidClient>(const std::string& client_id, const std::string& secret,
                                                               const std::string& environment)>
        new_plaid_client;
    std::function<std::shared_ptr<tavolen::simplefin::SimplefinClient>(const std::string& setup_token)>
        new_simplefin_client;
};

}  // namespace tavolen_lib
