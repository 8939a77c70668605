/*
 * Syncs each active Plaid item in turn through sync_item_transactions and gathers one outcome per
 * item. Items that were disconnected are left out. When an item fails,
 * check_and_mark_login_required looks in the error's text for a login code. If it finds one, it
 * sets the item's status to login_required, so the `status = 'active'` query of later runs no
 * longer picks the item up.
 */
#include "sync/all_items.hpp"

#include "common/time_format.hpp"
#include "log/log.hpp"
#include "models/plaid_item.hpp"

namespace tavolen::sync {
namespace {

constexpr std::string_view kTarget = "tavolen::sync";
// Searched in the error's display text, which keeps Plaid's error code.
constexpr std::string_view kLoginCodes[] = {"ITEM_LOGIN_REQUIRED", "USER_PERMISSION_REVOKED"};

}  // namespace

bool needs_login(const AppError& error) {
    const std::string text = error.display();
    // A plain substring search, so the code matches wherever it appears in the display text.
    for (auto code : kLoginCodes)
        if (text.find(code) != std::string::npos) return true;
    return false;
}

void check_and_mark_login_required(db::Pool& pool, std::string_view item_id, const AppError& error) {
    // Any other error leaves the store untouched.
    if (!needs_login(error)) return;
    // Matches on Plaid's item_id column, not on plaid_items.id.
    auto marked = pool.execute_with(
        "UPDATE plaid_items SET status = 'login_required', updated_at = ? WHERE item_id = ?", {now_rfc3339(), item_id});
    if (marked) {
        log::warn(kTarget, "Item marked login_required — user must re-authenticate via Plaid Link",
                  {{"item_id", item_id}});
    } else {
        log::warn(kTarget, "Failed to mark item login_required in DB",
                  {{"item_id", item_id}, {"error", marked.error().display()}});
    }
}

AppResult<std::vector<ItemOutcome>> sync_all_items(db::Pool& pool, const plaid::PlaidClient& client) {
    // A failed read is the only error this function returns.
    auto items = TRY(pool.fetch_all<models::PlaidItem>("SELECT * FROM plaid_items WHERE status = 'active'"));
    log::info(kTarget, "Starting sync for all active items", {{"item_count", items.size()}});

    std::vector<ItemOutcome> outcomes;
    outcomes.reserve(items.size());
    std::size_t succeeded = 0;
    for (const auto& item : items) {
        // Runs one item at a time. The callee takes the item's lock itself.
        auto result = sync_item_transactions(pool, client, item);
        // Removed since the list was read, or while its sync ran: no longer
        // an institution of the user's to report on.
        if (result && result->item_disconnected) {
            log::info(kTarget, "Item disconnected during the sync of all items — not counted",
                      {{"item_id", item.item_id}});
            continue;
        }
        if (result) {
            ++succeeded;
            log::info(kTarget, "Item sync succeeded",
                      {{"item_id", item.item_id}, {"added", result->added}, {"modified", result->modified},
                       {"removed", result->removed}});
        } else {
            log::error(kTarget, "Item sync failed", {{"item_id", item.item_id}, {"error", result.error().display()}});
            // Only failed items are checked, and this call never fails the run.
            check_and_mark_login_required(pool, item.item_id, result.error());
        }
        outcomes.emplace_back(item.item_id, std::move(result));
    }
    // Disconnected items count toward total_items but have no outcome. For example, 5 items with 1
    // disconnected and 3 succeeded give 4 outcomes, so failed is 4 − 3 = 1.
    log::info(kTarget, "Sync all items completed",
              {{"total_items", items.size()}, {"succeeded", succeeded}, {"failed", outcomes.size() - succeeded}});
    return outcomes;
}

}  // namespace tavolen::sync
