#include "sync/item_sync.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "recurring/recurring_sync.hpp"
#include "sync/account_insert.hpp"
#include "sync/item_lock.hpp"

namespace tavolen::sync {
namespace {

constexpr std::string_view kTarget = "tavolen::sync";

constexpr std::string_view kUpdateBalance =
    "UPDATE accounts SET current_balance = ?, available_balance = ?, updated_at = ? WHERE plaid_account_id = ?";

// id, user_id and created_at belong to the first write; everything Plaid may
// revise is replaced, including moving the row to another account.
constexpr std::string_view kUpsertTransaction =
    "INSERT INTO transactions (id, plaid_transaction_id, account_id, user_id, amount, date, name, merchant_name, "
    "category_primary, category_detailed, pending, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(plaid_transaction_id) DO UPDATE SET account_id=excluded.account_id, amount=excluded.amount, "
    "date=excluded.date, name=excluded.name, merchant_name=excluded.merchant_name, "
    "category_primary=excluded.category_primary, category_detailed=excluded.category_detailed, "
    "pending=excluded.pending, updated_at=excluded.updated_at";

constexpr std::string_view kDeleteTransaction = "DELETE FROM transactions WHERE plaid_transaction_id = ?";
constexpr std::string_view kStoreCursor = "UPDATE plaid_items SET cursor = ?, updated_at = ? WHERE id = ?";

// plaid_account_id -> accounts.id of the item's accounts.
using AccountMap = std::map<std::string, std::string, std::less<>>;
using IdSet = std::set<std::string, std::less<>>;

// What one sync works with, and the lock it holds for the item.
struct ItemRun {
    db::Pool& pool;
    const plaid::PlaidClient& client;
    const models::PlaidItem& item;
    const ItemLockRegistry::Guard& lock;

    // Asked after each answer of /accounts/get and /transactions/sync,
    // before anything of it is written, and before the recurring fetch: a
    // removal waits for the one request under way (and, for the recurring
    // fetch, its writes), not for the rest of the sync.
    bool removal_waiting() const { return lock.removal_waiting(); }
};

AppResult<AccountMap> load_account_map(db::Pool& pool, const std::string& item_id) {
    auto rows = TRY(pool.fetch_rows("SELECT id, plaid_account_id FROM accounts WHERE plaid_item_id = ?", {item_id}));
    AccountMap accounts;
    for (const auto& row : rows) {
        auto id = TRY(row.text("id"));
        auto plaid_account_id = TRY(row.text("plaid_account_id"));
        // A row without a real Plaid id cannot be the target of an entry.
        if (plaid_account_id.empty()) continue;
        accounts.insert_or_assign(std::move(plaid_account_id), std::move(id));
    }
    return accounts;
}

// An account Plaid describes for the item and no row of the store holds:
// one shared after the link or opened at the bank since. It is stored as the
// link stores its accounts, so that its transactions have a row to go to.
// Answers the new row's id; none for an account without a real Plaid id.
AppResult<std::optional<std::string>> store_new_account(db::Pool& pool, const models::PlaidItem& item,
                                                        const plaid::PlaidAccount& account,
                                                        const std::string& timestamp, std::string_view described_by) {
    if (account.account_id.empty()) return std::optional<std::string>();
    auto id = TRY(insert_account(pool, account, {item.item_id, item.institution_name, timestamp}));
    log::info(kTarget, "New account from Plaid stored",
              {{"item_id", item.item_id}, {"plaid_account_id", account.account_id}, {"described_by", described_by}});
    return std::optional(std::move(id));
}

// What one sync knows of the item's accounts while it applies pages.
struct KnownAccounts {
    AccountMap rows;
    // Account ids the pages have described so far.
    IdSet described;
    // Why the balance refresh of this sync failed, when it did: an entry of
    // an account described nowhere may then be one /accounts/get would have
    // given, so the sync stops with this error instead of skipping it.
    std::optional<AppError> refresh_failure;
};

struct PageWriter {
    db::Pool& pool;
    KnownAccounts& known;
    const models::PlaidItem& item;
    std::string timestamp;  // one per page, created_at and updated_at alike

    // Stores the accounts the page describes that the store lacks, before
    // any entry of the page is applied. A row another item holds is left as
    // it is.
    AppResult<void> add_described(const plaid::TransactionsSyncResponse& page) {
        for (const auto& account : page.accounts) {
            if (!known.described.insert(account.account_id).second || known.rows.contains(account.account_id))
                continue;
            auto held = TRY(pool.fetch_first_row("SELECT 1 FROM accounts WHERE plaid_account_id = ? LIMIT 1",
                                                 {account.account_id}));
            if (held) continue;
            if (auto id = TRY(store_new_account(pool, item, account, timestamp, "transactions/sync")))
                known.rows.emplace(account.account_id, std::move(*id));
        }
        return {};
    }

    // True when written, false when skipped for an unknown account.
    AppResult<bool> upsert(const plaid::PlaidTransaction& entry, std::string_view skip_message) const {
        auto account = known.rows.find(entry.account_id);
        if (account == known.rows.end()) {
            const log::Fields fields = {{"item_id", item.item_id},
                                        {"plaid_account_id", entry.account_id},
                                        {"transaction_id", entry.transaction_id}};
            if (known.refresh_failure && !known.described.contains(entry.account_id)) {
                log::warn(kTarget,
                          "No matching account found and the balance refresh failed — the item keeps its cursor",
                          fields);
                return fail(*known.refresh_failure);
            }
            log::warn(kTarget, skip_message, fields);
            return false;
        }
        const auto& category = entry.personal_finance_category;
        TRY(pool.execute_with(kUpsertTransaction,
                         {new_uuid_v4(), entry.transaction_id, account->second, LOCAL_USER_ID, entry.amount, entry.date,
                          entry.name, entry.merchant_name,
                          category ? std::optional(category->primary) : std::nullopt,
                          category ? std::optional(category->detailed) : std::nullopt, entry.pending, timestamp,
                          timestamp}));
        return true;
    }

    AppResult<void> apply(const plaid::TransactionsSyncResponse& page, SyncResult& counts) {
        TRY(add_described(page));
        for (const auto& entry : page.added) {
            if (TRY(upsert(entry, "Skipping transaction — no matching account found"))) ++counts.added;
        }
        for (const auto& entry : page.modified) {
            if (TRY(upsert(entry, "Skipping modified transaction — no matching account found"))) ++counts.modified;
        }
        for (const auto& entry : page.removed) {
            TRY(pool.execute_with(kDeleteTransaction, {entry.transaction_id}));
            ++counts.removed;
        }
        return {};
    }
};

// The position to continue from. A sync that waited for another sync of the
// same item continues where that one stopped rather than from the older
// cursor its caller read; without a stored row the caller's cursor stands.
AppResult<std::string> current_cursor(db::Pool& pool, const models::PlaidItem& item) {
    auto row = TRY(pool.fetch_first_row("SELECT cursor FROM plaid_items WHERE id = ?", {item.id}));
    if (row) return TRY(row->optional_text("cursor")).value_or("");
    return item.cursor.value_or("");
}

AppError cursor_did_not_advance() {
    return plaid::PlaidError::parse("transactions/sync cursor did not advance").to_app_error();
}

// Pulls and applies pages until Plaid says there are no more; answers the
// cursor after the last page, which the caller stores. A further page
// promised from a position this loop has already asked for (the same cursor,
// or a cycle through several) would be asked for again and again, and so
// would an endless run of new cursors: both are refused before the page is
// applied, keeping what earlier pages wrote.
//
// None when a removal of the item is waiting: the page that came meanwhile
// is not applied.
AppResult<std::optional<std::string>> apply_all_pages(const ItemRun& run, std::string cursor, KnownAccounts& known,
                                                      std::size_t max_pages, SyncResult& counts) {
    std::set<std::string, std::less<>> asked;
    for (std::size_t pages = 1;; ++pages) {
        asked.insert(cursor);
        auto page = run.client.sync_transactions(run.item.access_token, cursor);
        if (run.removal_waiting()) return std::optional<std::string>();
        if (!page) return fail(page.error().to_app_error());
        if (page->has_more && (pages >= max_pages || asked.contains(page->next_cursor)))
            return fail(cursor_did_not_advance());
        PageWriter writer{run.pool, known, run.item, now_rfc3339()};
        TRY(writer.apply(*page, counts));
        cursor = page->next_cursor;
        if (!page->has_more) return std::optional(std::move(cursor));
    }
}

// Updates the balances of the item's accounts from /accounts/get and stores
// the accounts it lists that no row holds, as the link stores its accounts.
// The first error stops it; what it wrote before keeps its new values. False,
// with nothing written, when a removal of the item is waiting.
AppResult<bool> refresh_item_balances(const ItemRun& run) {
    auto accounts = run.client.get_accounts(run.item.access_token);
    if (run.removal_waiting()) return false;
    if (!accounts) return fail(accounts.error().to_app_error());
    const auto timestamp = now_rfc3339();
    for (const auto& account : *accounts) {
        const auto updated = TRY(run.pool.execute_with(
            kUpdateBalance, {account.balances.current, account.balances.available, timestamp, account.account_id}));
        if (updated == 0) TRY(store_new_account(run.pool, run.item, account, timestamp, "accounts/get"));
    }
    log::info(kTarget, "Account balances refreshed from Plaid",
              {{"item_id", run.item.item_id}, {"accounts", accounts->size()}});
    return true;
}

// Whether the item is gone or going: its removal waits for this sync's lock,
// or came first and took the row (a sync that read the item before a removal
// and waited for the lock behind it).
AppResult<bool> item_disconnected(const ItemRun& run) {
    if (run.removal_waiting()) return true;
    auto row = TRY(run.pool.fetch_first_row("SELECT 1 FROM plaid_items WHERE id = ?", {run.item.id}));
    return !row.has_value();
}

void log_disconnected(const models::PlaidItem& item) {
    log::info(kTarget, "Item disconnected — its sync stops and writes nothing more", {{"item_id", item.item_id}});
}

SyncResult disconnected_outcome(const models::PlaidItem& item) {
    log_disconnected(item);
    return SyncResult{.item_disconnected = true};
}

}  // namespace

std::string_view transaction_upsert_sql() { return kUpsertTransaction; }

AppResult<SyncResult> sync_item_transactions(db::Pool& pool, const plaid::PlaidClient& client,
                                             const models::PlaidItem& item, std::size_t max_pages) {
    const auto item_lock = ItemLockRegistry::process().lock(item.item_id);
    const ItemRun run{pool, client, item, item_lock};
    if (TRY(item_disconnected(run))) return disconnected_outcome(item);
    log::info(kTarget, "Starting transaction sync for item", {{"item_id", item.item_id}});

    auto refreshed = refresh_item_balances(run);
    if (refreshed && !*refreshed) return disconnected_outcome(item);
    if (!refreshed) {
        log::warn(kTarget, "Balance refresh failed (non-fatal) — proceeding with transaction sync",
                  {{"item_id", item.item_id}, {"error", refreshed.error().display()}});
    }

    KnownAccounts known{TRY(load_account_map(pool, item.item_id)), {}, std::nullopt};
    if (!refreshed) known.refresh_failure = std::move(refreshed).error();
    auto start = TRY(current_cursor(pool, item));
    SyncResult counts;
    const auto cursor = TRY(apply_all_pages(run, std::move(start), known, max_pages, counts));
    if (!cursor) return disconnected_outcome(item);
    TRY(pool.execute_with(kStoreCursor, {*cursor, now_rfc3339(), item.id}));
    log::info(kTarget, "Transaction sync completed for item",
              {{"item_id", item.item_id}, {"added", counts.added}, {"modified", counts.modified},
               {"removed", counts.removed}});

    if (run.removal_waiting()) return disconnected_outcome(item);
    auto streams = recurring::sync_item_recurring(pool, client, item);
    if (streams) {
        log::info(kTarget, "Recurring sync completed after transaction sync",
                  {{"item_id", item.item_id}, {"inflow", streams->inflow}, {"outflow", streams->outflow}});
    } else {
        log::error(kTarget, "Recurring sync failed after transaction sync (non-fatal)",
                   {{"item_id", item.item_id}, {"error", streams.error().display()}});
    }
    return counts;
}

AppResult<std::optional<recurring::RecurringCounts>> sync_linked_item_recurring(db::Pool& pool,
                                                                                const plaid::PlaidClient& client,
                                                                                const models::PlaidItem& item) {
    const auto item_lock = ItemLockRegistry::process().lock(item.item_id);
    const ItemRun run{pool, client, item, item_lock};
    if (TRY(item_disconnected(run))) {
        log_disconnected(item);
        return std::optional<recurring::RecurringCounts>();
    }
    return std::optional(TRY(recurring::sync_item_recurring(pool, client, item)));
}

}  // namespace tavolen::sync
