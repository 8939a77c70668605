// run_initial_sync: the detached first synchronisation of a new item.
#include "commands/sync/sync_commands.hpp"
#include "commands/sync/sync_failed.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "models/plaid_item.hpp"
#include "plaid/plaid_client.hpp"
#include "sync/cascade_delete.hpp"
#include "sync/item_sync.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;
namespace {

// Sent as the context of every sync-failed payload from this file.
constexpr std::string_view kContext = "initial_sync";
constexpr std::string_view kCouldNotStart = "Initial sync couldn't start \u2014 try syncing again";
constexpr std::string_view kTransactionsFailed = "Transactions couldn't sync \u2014 check Settings and try again";

// The warn_message is logged only if the emit itself fails; each call site passes its own, so the
// log shows which path failed.
void report(App& app, const std::string& item_id, std::string_view message, std::string_view warn_message) {
    emit_sync_failed(app, {std::string(kContext), item_id, std::string(message)}, kLogTarget, warn_message);
}

// The link stored the item before it started this task, so an item without
// a row was disconnected since: nobody's failure, and no page is told.
// False when the row is there (no longer active) or cannot be read.
bool disconnected_before_start(tavolen::db::Pool& pool, const std::string& item_id) {
    auto stored = tavolen::sync::plaid_item_stored(pool, item_id);
    // A read error or a row that exists returns false, so the caller goes on to report the item as
    // not found.
    if (!stored || *stored) return false;
    log::info(kLogTarget, "Item disconnected before its initial sync started — nothing to sync",
              {{"item_id", item_id}});
    return true;
}

}  // namespace

void start_initial_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                        std::string item_id) {
    auto spawned = app.runtime().spawn_detached(
        [&app, pool = std::move(pool), client = std::move(client), item_id]() mutable {
            // The lambda is mutable so its captured values can be moved into the call.
            run_initial_sync(app, std::move(pool), std::move(client), std::move(item_id));
        },
        "run_initial_sync");
    // On refusal, the error is logged and pages get kCouldNotStart, the same message as a failed
    // item read.
    if (spawned) return;
    log::error(kLogTarget, "Initial transaction sync not started", {{"item_id", item_id}, {"error", spawned.error()}});
    report(app, item_id, kCouldNotStart, "sync-failed emit failed (not started path)");
}

void run_initial_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                      std::string item_id) {
    // Only active items are read. A row with any other status reads as absent here, and
    // disconnected_before_start then finds the row present, so it is reported as not found.
    auto item = pool->fetch_optional<tavolen::models::PlaidItem>(
        "SELECT * FROM plaid_items WHERE item_id = ? AND status = 'active'", item_id);
    if (!item) {
        log::error(kLogTarget, "Failed to fetch PlaidItem for initial sync \u2014 DB error",
                   {{"item_id", item_id}, {"error", item.error().display()}});
        return report(app, item_id, kCouldNotStart, "sync-failed emit failed (DB error path)");
    }
    if (!*item) {
        // For example, an item deleted between the link and this task has no row, so the task ends
        // silently. An item whose status changed still has its row and is reported.
        if (disconnected_before_start(*pool, item_id)) return;
        log::error(kLogTarget, "Failed to fetch PlaidItem for initial sync \u2014 item not found in DB",
                   {{"item_id", item_id}});
        return report(app, item_id, kCouldNotStart, "sync-failed emit failed (item not found path)");
    }

    // The item is an optional inside a result, hence the double dereference.
    auto synced = tavolen::sync::sync_item_transactions(*pool, client, **item);
    if (!synced) {
        log::error(kLogTarget, "Initial transaction sync failed",
                   {{"item_id", item_id}, {"error", synced.error().display()}});
        return report(app, item_id, kTransactionsFailed, "sync-failed emit failed (tx sync error path)");
    }
    // When item_disconnected is set, the task ends without a completion log, a report or the
    // recurring sync.
    if (synced->item_disconnected) return;
    log::info(kLogTarget, "Initial transaction sync completed",
              {{"item_id", item_id}, {"added", synced->added}, {"modified", synced->modified},
               {"removed", synced->removed}});

    // Runs only after the transaction sync succeeded. Unlike the failures above, its failure is
    // logged but never emitted to pages.
    auto recurring = tavolen::sync::sync_linked_item_recurring(*pool, client, **item);
    if (!recurring) {
        log::error(kLogTarget, "Initial recurring sync failed (non-fatal)",
                   {{"item_id", item_id}, {"error", recurring.error().display()}});
        return;
    }
    // An empty result ends the task quietly, without the completion log.
    if (!*recurring) return;
    log::info(kLogTarget, "Initial recurring sync completed",
              {{"item_id", item_id}, {"inflow", (*recurring)->inflow}, {"outflow", (*recurring)->outflow}});
}

}  // namespace tavolen_lib::commands::sync
