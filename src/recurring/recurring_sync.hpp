#pragma once
// Copies an item's recurring payment streams from Plaid into
// recurring_transactions, one row per stream, keyed on plaid_stream_id.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "models/plaid_item.hpp"
#include "plaid/plaid_client.hpp"
#include "plaid/wire.hpp"

namespace tavolen::recurring {

// plaid_account_id -> accounts.id for the item's accounts. The empty text is
// an ordinary key here; of two rows sharing a key the one read last wins.
using StreamAccountMap = std::map<std::string, std::string, std::less<>>;

// Streams actually written per list.
struct RecurringCounts {
    std::uint64_t inflow = 0;
    std::uint64_t outflow = 0;
};

// "inflow" or "outflow", stored in stream_type.
enum class StreamType { Inflow, Outflow };
std::string_view stream_type_text(StreamType type);

// Fetches the item's streams and upserts them, inflows first. The first
// failed upsert ends the call; streams written before it stay.
AppResult<RecurringCounts> sync_item_recurring(db::Pool& pool, const plaid::PlaidClient& client,
                                               const models::PlaidItem& item);

// Writes one stream; false when its account is not in the map (skipped with a
// warning). `item_id` only labels the log line.
AppResult<bool> upsert_stream(db::Pool& pool, const StreamAccountMap& accounts,
                              const plaid::TransactionStream& stream, StreamType type, std::string_view item_id);

}  // namespace tavolen::recurring
