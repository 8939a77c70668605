#pragma once
// The ceiling for transaction writes that commit one by one: the sync's own
// upsert statement, prepared once and stepped straight on one SQLCipher
// connection to a fresh store (one commit per row, one timestamp per page).

#include <filesystem>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace tavolen::bench {

// A new migrated store with one item ("item-1") and the account "pa-1" (row
// "acc-1"), open. Exits with a message on failure.
std::shared_ptr<db::Pool> fresh_one_account_store(const std::filesystem::path& path);

// Transactions per second for `entries` (Plaid transaction records of the
// account "pa-1") in pages of `page_size`. Exits with a message on failure.
double upsert_ceiling(const std::vector<nlohmann::json>& entries, int page_size);

}  // namespace tavolen::bench
