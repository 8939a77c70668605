/*
 * Marks a Plaid item active again after re-authentication, then starts one detached sync of it.
 * The command resets the status and spawns run_reauth_sync with its own pool handle, client and
 * item id, so the sync outlives the command. Failures while spawning or inside the sync are logged
 * and reported through sync-failed rather than returned, so the command succeeds once the status
 * is reset.
 */
#include "commands/settings/reauth.hpp"

#include "commands/settings/settings_commands.hpp"
#include "commands/settings/settings_signatures.hpp"

#include "commands/frame/guard.hpp"
#include "commands/sync/sync_failed.hpp"
#include "common/time_format.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "models/plaid_item.hpp"
#include "plaid/plaid_client.hpp"
#include "sync/item_sync.hpp"

namespace tavolen_lib::commands::settings {
namespace log = tavolen::log;
namespace {

constexpr std::string_view kTarget = kLogTarget;
constexpr std::string_view kCouldNotStart = "Re-auth sync couldn't start \u2014 try syncing again";
constexpr std::string_view kSyncFailed = "Re-auth sync failed \u2014 check Settings and try again";

// Builds the failure context ("reauth_sync", item id, user-facing message) for emit_sync_failed;
// each path passes its own warn_message.
void report(App& app, const std::string& item_id, std::string_view message, std::string_view warn_message) {
    sync::emit_sync_failed(app, {"reauth_sync", item_id, std::string(message)}, kTarget, warn_message);
}

}  // namespace

void register_reauth_command(App& app) {
    app.commands().add_async(signatures::confirm_item_reauth,
                             [](App& a, std::string item_id) { return confirm_item_reauth(a, item_id); });
}

CommandResult<void> confirm_item_reauth(App& app, const std::string& item_id) {
    auto session = TRY(require_unlocked_with_plaid(app));
    // The reset must come before the spawn: the background query fetches only rows whose status is
    // 'active', so without it the sync would find no item.
    auto reset = session.pool->execute("UPDATE plaid_items SET status = 'active', updated_at = ? WHERE item_id = ?",
                                       tavolen::now_rfc3339(), item_id);
    if (!reset) return tavolen::fail(CommandError("DB error resetting item status: " + reset.error().display()));
    log::info(kTarget, "Item status reset to active after re-auth", {{"item_id", item_id}});
    // The pool handle and the client (moved out of the session copy) are captured by value so they
    // live after this command returns; only app is captured by reference.
    auto spawned = app.runtime().spawn_detached(
        [&app, pool = session.pool, client = std::move(session.plaid), item_id]() mutable {
            run_reauth_sync(app, std::move(pool), std::move(client), std::move(item_id));
        },
        "run_reauth_sync");
    // A failed spawn is not returned as an error, because the status is already reset; the user is
    // told through sync-failed to sync again.
    if (!spawned) {
        log::error(kTarget, "confirm_item_reauth: background sync not started",
                   {{"item_id", item_id}, {"error", spawned.error()}});
        report(app, item_id, kCouldNotStart, "sync-failed emit failed (reauth not started path)");
    }
    return {};
}

void run_reauth_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                     std::string item_id) {
    auto item = pool->fetch_optional<tavolen::models::PlaidItem>(
        "SELECT * FROM plaid_items WHERE item_id = ? AND status = 'active'", item_id);
    // The outer failure is a database error, while an empty inner optional means no active row
    // matched, for example an item removed or no longer active.
    if (!item) {
        log::error(kTarget, "confirm_item_reauth: DB error fetching item for sync",
                   {{"item_id", item_id}, {"error", item.error().display()}});
        return report(app, item_id, kCouldNotStart, "sync-failed emit failed (reauth DB error path)");
    }
    if (!*item) {
        log::error(kTarget, "confirm_item_reauth: item not found for background sync", {{"item_id", item_id}});
        return report(app, item_id, kCouldNotStart, "sync-failed emit failed (reauth item not found path)");
    }
    auto synced = tavolen::sync::sync_item_transactions(*pool, client, **item);
    if (!synced) {
        log::error(kTarget, "confirm_item_reauth: background sync failed",
                   {{"item_id", item_id}, {"error", synced.error().display()}});
        return report(app, item_id, kSyncFailed, "sync-failed emit failed (reauth sync error path)");
    }
    // A sync that found the item disconnected returns without the completion log, and nothing is
    // reported here.
    if (synced->item_disconnected) return;
    log::info(kTarget, "confirm_item_reauth: background sync completed",
              {{"item_id", item_id}, {"added", synced->added}, {"modified", synced->modified},
               {"removed", synced->removed}});
}

}  // namespace tavolen_lib::commands::settings
