#pragma once
// A store after five years of use, for the benchmarks: 100,000 transactions
// over 12 accounts, 40 recurring streams and a daily balance snapshot, all
// the local user's and dated back from a given day. The same day gives the
// same rows (the random source has a fixed seed).
//
//   auto pool = TRY(db::create_pool(config));
//   TRY(db::run_migrations(*pool));
//   TRY(bench::seed_five_years(*pool, today));

#include <date/date.h>

#include "db/db_error.hpp"
#include "db/pool.hpp"
#include "error/result.hpp"

namespace tavolen::bench {

inline constexpr int kFiveYearTransactions = 100'000;
inline constexpr int kFiveYearAccounts = 12;
inline constexpr int kFiveYearStreams = 40;
inline constexpr int kFiveYearDays = 5 * 365 + 1;

// Fills a migrated, empty store in one transaction.
Result<void, db::DbError> seed_five_years(db::Pool& pool, date::sys_days today);

}  // namespace tavolen::bench
