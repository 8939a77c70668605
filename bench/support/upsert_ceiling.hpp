#pragma once
// The ceiling for transaction writes that commit one by one: the sync's own
// upsert statement, prepared once and stepped straight on one SQLCipher
// connection to a fresh store (one commit per row, one timestamp per page).

#include <vector>

#include <nlohmann/json.hpp>

namespace tavolen::bench {

// Transactions per second for `entries` (Plaid transaction records of the
// account "pa-1") in pages of `page_size`. Exits with a message on failure.
double upsert_ceiling(const std::vector<nlohmann::json>& entries, int page_size);

}  // namespace tavolen::bench
