#pragma once
// Removes everything the store holds for one linked Plaid item.

#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace tavolen::sync {

// Deletes the item's alert records, recurring streams, transactions, accounts
// and the item row in one transaction: the store keeps the item whole or
// loses it whole. NotFound "plaid_item not found: {id}" when there is no such
// item. The caller holds the item's removal lock (sync/item_lock.hpp), so
// that no sync of the item writes for it afterwards.
AppResult<void> cascade_delete_plaid_item(db::Pool& pool, std::string_view item_id);

// Whether a row of plaid_items has this Plaid item id.
AppResult<bool> plaid_item_stored(db::Pool& pool, std::string_view item_id);

}  // namespace tavolen::sync
