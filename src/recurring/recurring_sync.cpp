/*
 * Syncs one item's recurring streams. sync_item_recurring first builds a map from the provider's
 * account ids to local account ids, then fetches the streams. It passes the inflow list and then
 * the outflow list through upsert_list, which calls upsert_stream for each stream. upsert_stream
 * looks up the stream's account in the map, skips the stream if the account is absent, and
 * otherwise writes it with one insert-or-update keyed on plaid_stream_id.
 */
#include "recurring/recurring_sync.hpp"

#include <optional>

#include "common/uuid.hpp"
#include "log/log.hpp"

namespace tavolen::recurring {
namespace {

constexpr std::string_view kTarget = "tavolen::recurring";

// account_id and first_date stay as first written: a stream never moves to
// another account, and its first occurrence does not change.
constexpr std::string_view kUpsertStream =
    "INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, merchant_name, description, amount, "
    "frequency, category_primary, category_detailed, first_date, last_date, next_expected_date, is_active, "
    "stream_type, status, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'), datetime('now')) "
    "ON CONFLICT(plaid_stream_id) DO UPDATE SET merchant_name=excluded.merchant_name, "
    "description=excluded.description, amount=excluded.amount, frequency=excluded.frequency, "
    "category_primary=excluded.category_primary, category_detailed=excluded.category_detailed, "
    "last_date=excluded.last_date, next_expected_date=excluded.next_expected_date, "
    "is_active=excluded.is_active, stream_type=excluded.stream_type, status=excluded.status, "
    "updated_at=datetime('now')";

// Only the item's own accounts with a non-NULL plaid_account_id become keys, so a stream naming
// any other account is skipped.
AppResult<StreamAccountMap> load_stream_accounts(db::Pool& pool, const std::string& item_id) {
    auto rows = TRY(pool.fetch_rows(
        "SELECT plaid_account_id, id FROM accounts WHERE plaid_account_id IS NOT NULL AND plaid_item_id = ?",
        {item_id}));
    StreamAccountMap accounts;
    for (const auto& row : rows) {
        // A failed read of either column fails the whole load, and no partial map is returned.
        auto plaid_account_id = TRY(row.text("plaid_account_id"));
        accounts.insert_or_assign(std::move(plaid_account_id), TRY(row.text("id")));
    }
    return accounts;
}

// Only Plaid's exact "TOMBSTONED" retires a stream; any other or no status is live.
bool stream_is_active(const plaid::TransactionStream& stream) {
    // Example: an absent status, or "tombstoned" in lower case, both count as active.
    return !(stream.status && *stream.status == "TOMBSTONED");
}

// Only streams that upsert_stream actually wrote are counted; a skipped stream returns false. The
// first error returns at once, and rows written before it stay.
AppResult<std::uint64_t> upsert_list(db::Pool& pool, const StreamAccountMap& accounts,
                                     const std::vector<plaid::TransactionStream>& streams, StreamType type,
                                     std::string_view item_id) {
    std::uint64_t written = 0;
    for (const auto& stream : streams) {
        if (TRY(upsert_stream(pool, accounts, stream, type, item_id))) ++written;
    }
    return written;
}

}  // namespace

std::string_view stream_type_text(StreamType type) {
    // Any value other than Inflow gives "outflow".
    return type == StreamType::Inflow ? "inflow" : "outflow";
}

AppResult<bool> upsert_stream(db::Pool& pool, const StreamAccountMap& accounts,
                              const plaid::TransactionStream& stream, StreamType type, std::string_view item_id) {
    auto account = accounts.find(stream.account_id);
    if (account == accounts.end()) {
        log::warn(kTarget, "Skipping recurring stream — no matching account found",
                  {{"item_id", item_id}, {"plaid_account_id", stream.account_id}, {"stream_id", stream.stream_id}});
        return false;
    }
    const auto& category = stream.personal_finance_category;
    // A new UUID is made on every call, but it is used only on first insert: on conflict the
    // update clause leaves id, account_id and first_date as they were. The category columns are
    // NULL when the stream has no category.
    TRY(pool.execute_with(kUpsertStream,
                     {new_uuid_v4(), stream.stream_id, account->second, stream.merchant_name, stream.description,
                      stream.average_amount.amount, stream.frequency,
                      category ? std::optional(category->primary) : std::nullopt,
                      category ? std::optional(category->detailed) : std::nullopt, stream.first_date,
                      stream.last_date, stream.predicted_next_date, stream_is_active(stream),
                      stream_type_text(type), stream.status}));
    return true;
}

AppResult<RecurringCounts> sync_item_recurring(db::Pool& pool, const plaid::PlaidClient& client,
                                               const models::PlaidItem& item) {
    log::info(kTarget, "Starting recurring sync for item", {{"item_id", item.item_id}});
    auto accounts = TRY(load_stream_accounts(pool, item.item_id));
    // The map is loaded before the fetch. A client error is converted to an app error here rather
    // than passed through TRY.
    auto reply = client.get_recurring_transactions(item.access_token);
    if (!reply) return fail(reply.error().to_app_error());

    RecurringCounts counts;
    // Inflows are written before outflows, so a failure among inflows means no outflow is
    // attempted.
    counts.inflow = TRY(upsert_list(pool, accounts, reply->inflow_streams, StreamType::Inflow, item.item_id));
    counts.outflow = TRY(upsert_list(pool, accounts, reply->outflow_streams, StreamType::Outflow, item.item_id));
    log::info(kTarget, "Recurring sync completed",
              {{"item_id", item.item_id}, {"inflow", counts.inflow}, {"outflow", counts.outflow}});
    return counts;
}

}  // namespace tavolen::recurring
