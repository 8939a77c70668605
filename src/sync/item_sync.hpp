#pragma once
// Brings one linked Plaid item up to date: balances, every page of
// transaction changes since the stored cursor, the new cursor, then the
// recurring streams.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "models/plaid_item.hpp"
#include "plaid/plaid_client.hpp"
#include "recurring/recurring_sync.hpp"

namespace tavolen::sync {

// Statements that succeeded over all pages of one sync. Entries skipped for
// an unknown account are not counted; a delete counts whether or not a row
// matched.
struct SyncResult {
    std::uint64_t added = 0;
    std::uint64_t modified = 0;
    std::uint64_t removed = 0;
    // The item was disconnected: its removal waited for this sync, which then
    // stopped at its next step, or came first. Nothing more was written, and
    // the item is neither a success nor a failure of the run.
    bool item_disconnected = false;

    friend bool operator==(const SyncResult&, const SyncResult&) = default;
};

// Pages of one sync before it gives up: five million transactions at 500 a
// page, far beyond any real account's history.
inline constexpr std::size_t kMaxSyncPages = 10'000;

// Accounts that Plaid describes for the item (in /accounts/get or in a
// page's `accounts`) and that no row holds are stored before the entries of
// the page that first describes them. An entry of an account described
// nowhere is skipped; when the balance refresh failed, it fails the sync with
// the refresh's error instead, keeping the cursor so the next sync brings it
// again.
//
// Every statement commits by itself. A failure before the cursor is stored
// keeps what was written and the old cursor, so the next sync re-applies the
// same changes. Syncs of the same item in this process run one at a time,
// and never beside its removal (sync/item_lock.hpp): a sync whose item is
// being or has been removed stops, answering `item_disconnected`.
// A page that promises more from a cursor this sync has already sent, or
// more after `max_pages` pages, fails the sync as a Plaid parse error.
AppResult<SyncResult> sync_item_transactions(db::Pool& pool, const plaid::PlaidClient& client,
                                             const models::PlaidItem& item, std::size_t max_pages = kMaxSyncPages);

// The upsert each added or modified entry runs, for measurements that must
// issue the very same statement.
std::string_view transaction_upsert_sql();

// The recurring streams of an item outside its sync (the extra fetch after
// a link's first sync), under the item's lock like a sync; none, with
// nothing asked or written, when the item was removed first.
AppResult<std::optional<recurring::RecurringCounts>> sync_linked_item_recurring(db::Pool& pool,
                                                                                const plaid::PlaidClient& client,
                                                                                const models::PlaidItem& item);

}  // namespace tavolen::sync
