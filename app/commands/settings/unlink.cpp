// unlink_account: one institution away, at Plaid and in the store.
#include "commands/frame/guard.hpp"
#include "commands/settings/removal_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "sync/cascade_delete.hpp"
#include "sync/item_lock.hpp"

namespace tavolen_lib::commands::settings {
namespace log = tavolen::log;

namespace {

// Best effort: a refusal or an unreachable Plaid only costs a warning, and
// the local deletion goes on.
void remove_at_plaid(const std::optional<tavolen::plaid::PlaidClient>& plaid, const std::string& item_id,
                     const std::string& access_token) {
    if (!plaid) {
        log::warn(kLogTarget, "No Plaid client available — skipping /item/remove, proceeding with local delete",
                  {{"item_id", item_id}});
        return;
    }
    if (auto removed = plaid->remove_item(access_token); !removed)
        log::warn(kLogTarget, "Plaid /item/remove failed — proceeding with local data deletion",
                  {{"item_id", item_id}, {"error", removed.error().display()}});
}

}  // namespace

CommandResult<void> unlink_account(App& app, const std::string& item_id) {
    // The Plaid client is copied with the pool, while the session is
    // unlocked: the removal below may first wait for a sync, a Plaid request
    // long, and a lock_app meanwhile clears the session's client. The copy
    // still removes the item at Plaid before its access token is deleted.
    auto [pool, plaid] = TRY(require_unlocked_copying_plaid(app));
    auto row = pool->fetch_first_row("SELECT access_token FROM plaid_items WHERE item_id = ?", {item_id});
    if (!row) return tavolen::fail(CommandError(row.error()));
    if (!*row) return tavolen::fail(CommandError("plaid_item not found: " + item_id));
    auto access_token = (*row)->text("access_token");
    if (!access_token) return tavolen::fail(CommandError(access_token.error()));

    // No sync of the item writes while it goes, nor after: one under way
    // stops at its next step, once the request it waits on is answered, and
    // one that starts later finds the item gone. Held from Plaid's removal
    // on, so that no sync asks Plaid about an item it has already forgotten.
    const auto removal = tavolen::sync::ItemLockRegistry::process().lock_for_removal(item_id, [&] {
        log::info(kLogTarget, "Disconnect waits for the item's running sync to stop", {{"item_id", item_id}});
    });
    remove_at_plaid(plaid, item_id, *access_token);
    plaid.reset();
    if (auto deleted = tavolen::sync::cascade_delete_plaid_item(*pool, item_id); !deleted)
        return tavolen::fail(CommandError(deleted.error()));
    // A snapshot is the total of every account on one day and names no item,
    // so none of them stays true once an institution is gone.
    if (auto cleared = pool->execute("DELETE FROM balance_snapshots WHERE user_id = ?", LOCAL_USER_ID); !cleared)
        return tavolen::fail(CommandError(cleared.error()));
    log::info(kLogTarget, "Plaid item unlinked and local data deleted", {{"item_id", item_id}});
    return {};
}

}  // namespace tavolen_lib::commands::settings
