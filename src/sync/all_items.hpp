#pragma once
// Synchronises every active Plaid item, one after another, and takes items
// whose bank login has expired out of later runs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "plaid/plaid_client.hpp"
#include "sync/item_sync.hpp"

namespace tavolen::sync {

// One entry per item, in the order synchronised: Plaid's item id and the
// item's result.
using ItemOutcome = std::pair<std::string, AppResult<SyncResult>>;

// Fails only when the items cannot be read; a failing item never stops the
// others.
AppResult<std::vector<ItemOutcome>> sync_all_items(db::Pool& pool, const plaid::PlaidClient& client);

// Marks the item login_required when the error carries Plaid's
// ITEM_LOGIN_REQUIRED code. Never fails: a database error is only logged.
void check_and_mark_login_required(db::Pool& pool, std::string_view item_id, const AppError& error);

}  // namespace tavolen::sync
