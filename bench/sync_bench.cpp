// Throughput of one item's transaction sync: 10,000 transactions in pages of
// 500 from the fake Plaid server on loopback into a fresh encrypted store,
// beside the same upserts issued straight to SQLCipher in one process (one
// prepared statement, one commit per row: the ceiling for writes that commit
// one by one).
//
//   sync_bench [transactions] [page size] [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "http/global_init.hpp"
#include "log/log.hpp"
#include "models/plaid_item.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "support/temp_dir.hpp"
#include "support/upsert_ceiling.hpp"
#include "sync/item_sync.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavolen::testing::FakePlaid;

// Reports the failure on stderr and ends the process with status 1.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "sync_bench: %s\n", what.c_str());
    std::exit(1);
}

// Entry n has id txn-n on account pa-1, a distinct amount of 1.25 + n, one fixed date and one of
// 97 merchant names, so entry 97 repeats entry 0's merchant.
nlohmann::json entry(int n) {
    auto t = FakePlaid::transaction("txn-" + std::to_string(n), "pa-1", 1.25 + n, "2026-11-15", "Purchase");
    t["merchant_name"] = "Merchant " + std::to_string(n % 97);
    return t;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Transactions per second through sync_item_transactions.
double run_sync(int total, int page_size) {
    tavolen::testing::TempDir dir;
    auto pool = tavolen::bench::fresh_one_account_store(dir / "tavolen.db");
    FakePlaid plaid;
    plaid.reply_accounts(nlohmann::json::array({FakePlaid::account("pa-1", "Checking", 100.0)}));
    // Pages by rounding up: 10,000 in pages of 500 give 20, and 10,001 would give 21, the last
    // page holding one entry.
    const int pages = (total + page_size - 1) / page_size;
    for (int p = 0; p < pages; ++p) {
        auto added = nlohmann::json::array();
        for (int n = p * page_size; n < std::min(total, (p + 1) * page_size); ++n) added.push_back(entry(n));
        // The flag p + 1 < pages is false only on the last page, and the pages carry cursor-1,
        // cursor-2 and so on.
        plaid.reply_sync_page(added, nlohmann::json::array(), {}, p + 1 < pages, "cursor-" + std::to_string(p + 1));
    }
    plaid.reply_recurring(nlohmann::json::array(), nlohmann::json::array());
    auto client = plaid.client();
    // This is the item row that fresh_one_account_store seeded with item_id 'item-1'.
    auto item = pool->fetch_one<tavolen::models::PlaidItem>("SELECT * FROM plaid_items WHERE item_id = 'item-1'");
    if (!item) die(item.error().display());

    // Only the sync call is timed; store creation and queueing the fake replies stay outside.
    const auto start = Clock::now();
    auto result = tavolen::sync::sync_item_transactions(*pool, client, *item);
    const double elapsed = seconds_since(start);
    if (!result) die(result.error().display());
    // A short count would inflate the rate, so the run ends instead.
    if (result->added != static_cast<std::uint64_t>(total)) die("not every transaction was written");
    return total / elapsed;
}

// Transactions per second for the same upserts straight to SQLCipher.
double run_ceiling(int total, int page_size) {
    std::vector<nlohmann::json> entries;
    // These are the same entries as in run_sync, all on pa-1, the account the ceiling's store
    // holds.
    for (int n = 0; n < total; ++n) entries.push_back(entry(n));
    return tavolen::bench::upsert_ceiling(entries, page_size);
}

// Takes the middle of the sorted values; for an even count it takes the upper of the two middle
// ones, so {3, 1, 4, 2} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which the check below rejects.
    const int total = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int page_size = argc > 2 ? std::atoi(argv[2]) : 500;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (total <= 0 || page_size <= 0 || runs <= 0) die("usage: sync_bench [transactions] [page size] [runs]");
    // Per-page log lines are not what is measured.
    if (auto installed = tavolen::log::install_global(*tavolen::log::Filter::parse("warn"), false); !installed)
        die(installed.error());
    if (auto ready = tavolen::http::global_init(); !ready) die(ready.error());

    std::vector<double> sync_rates;
    std::vector<double> ceiling_rates;
    for (int r = 0; r < runs; ++r) {
        // Ceiling and sync alternate within each round, so both meet the same machine load.
        ceiling_rates.push_back(run_ceiling(total, page_size));
        sync_rates.push_back(run_sync(total, page_size));
    }
    const double sync_rate = median(sync_rates);
    const double ceiling = median(ceiling_rates);
    std::printf("transactions: %d in pages of %d, median of %d runs\n", total, page_size, runs);
    std::printf("sync_item_transactions via fake Plaid on loopback: %10.0f transactions/s\n", sync_rate);
    std::printf("same upserts straight to SQLCipher (ceiling):      %10.0f transactions/s\n", ceiling);
    // This is the ratio of the two medians, not a median of per-round ratios.
    std::printf("ratio: %.2f of the ceiling (target >= 0.50)\n", sync_rate / ceiling);
    return 0;
}
