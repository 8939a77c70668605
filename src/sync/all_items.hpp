#pragma once
// Synchronises every active Plaid item, one after another, and takes items
// that need the user back in Plaid Link (an expired login, revoked access)
// out of later runs.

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
// others. An item disconnected since the items were read, or during its
// sync, has no entry.
AppResult<std::vector<ItemOutcome>> sync_all_items(db::Pool& pool, const plaid::PlaidClient& client);

// Whether the error carries one of Plaid's codes that only the user can mend,
// through Link's update mode: ITEM_LOGIN_REQUIRED (the bank login expired) or
// USER_PERMISSION_REVOKED (the account holder revoked the app's access).
bool needs_login(const AppError& error);

// Marks the item login_required when needs_login(error). Never fails: a
// database error is only logged.
void check_and_mark_login_required(db::Pool& pool, std::string_view item_id, const AppError& error);

}  // namespace tavolen::sync
