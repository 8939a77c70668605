#include "sync/cascade_delete.hpp"

#include <array>
#include <string>

#include "log/log.hpp"

namespace tavolen::sync {
namespace {

constexpr std::string_view kTarget = "tavolen::sync";

// Children before parents: the foreign keys from transactions and streams to
// accounts are enforced, and alerts are found through the transactions.
constexpr std::array<std::string_view, 5> kDeletes = {
    "DELETE FROM alert_log WHERE transaction_id IN (SELECT id FROM transactions WHERE account_id IN "
    "(SELECT id FROM accounts WHERE plaid_item_id = ?))",
    "DELETE FROM recurring_transactions WHERE account_id IN (SELECT id FROM accounts WHERE plaid_item_id = ?)",
    "DELETE FROM transactions WHERE account_id IN (SELECT id FROM accounts WHERE plaid_item_id = ?)",
    "DELETE FROM accounts WHERE plaid_item_id = ?",
    "DELETE FROM plaid_items WHERE item_id = ?",
};

}  // namespace

AppResult<bool> plaid_item_stored(db::Pool& pool, std::string_view item_id) {
    auto found = TRY(pool.fetch_first_row("SELECT EXISTS(SELECT 1 FROM plaid_items WHERE item_id = ?)", {item_id}));
    // The one column is named after its expression; read it by position.
    return found && found->size() == 1 && TRY(found->boolean(found->columns().front()));
}

AppResult<void> cascade_delete_plaid_item(db::Pool& pool, std::string_view item_id) {
    if (!TRY(plaid_item_stored(pool, item_id)))
        return fail(AppError::not_found("plaid_item not found: " + std::string(item_id)));

    auto conn = TRY(pool.acquire());
    auto tx = TRY(conn->begin());
    for (const auto sql : kDeletes) TRY(conn->execute(sql, item_id));
    TRY(tx.commit());
    log::info(kTarget, "cascade_delete_plaid_item: transaction committed", {{"item_id", item_id}});
    return {};
}

}  // namespace tavolen::sync
