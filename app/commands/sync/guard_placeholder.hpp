/*
 * Declares the sessions the two guards return: a shared pool plus a client held by value, which is
 * separate from the app state's pointer once the guard returns.
 */
#pragma once
// TEMPORARY until the shared command frame lands.
#include <memory>
#include "error/command_error.hpp"
#include "lib/app.hpp"
#include "db/pool.hpp"
#include "plaid/plaid_client.hpp"
#include "simplefin/simplefin_client.hpp"
namespace tavolen_lib::sync {
struct Session {
    std::shared_ptr<tavolen::db::Pool> pool;
    tavolen::plaid::PlaidClient plaid;
};
struct SimplefinSession {
    std::shared_ptr<tavolen::db::Pool> pool;
    tavolen::simplefin::SimplefinClient simplefin;
};
CommandResult<Session> require_plaid(App& app);
CommandResult<SimplefinSession> require_simplefin(App& app);
}
