#pragma once
// Brings one linked Plaid item up to date: balances, every page of
// transaction changes since the stored cursor, the new cursor, then the
// recurring streams.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "models/plaid_item.hpp"
#include "plaid/plaid_client.hpp"

namespace tavolen::sync {

// Statements that succeeded over all pages of one sync. Entries skipped for
// an unknown account are not counted; a delete counts whether or not a row
// matched.
struct SyncResult {
    std::uint64_t added = 0;
    std::uint64_t modified = 0;
    std::uint64_t removed = 0;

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
// same changes. Syncs of the same item in this process run one at a time.
// A page that promises more from a cursor this sync has already sent, or
// more after `max_pages` pages, fails the sync as a Plaid parse error.
AppResult<SyncResult> sync_item_transactions(db::Pool& pool, const plaid::PlaidClient& client,
                                             const models::PlaidItem& item, std::size_t max_pages = kMaxSyncPages);

// The upsert each added or modified entry runs, for measurements that must
// issue the very same statement.
std::string_view transaction_upsert_sql();

// Updates the balances of the item's accounts from /accounts/get and stores
// the accounts it lists that no row holds, as the link stores its accounts.
// The first error stops it; what it wrote before keeps its new values.
AppResult<void> refresh_item_balances(db::Pool& pool, const plaid::PlaidClient& client,
                                      const models::PlaidItem& item);

}  // namespace tavolen::sync
