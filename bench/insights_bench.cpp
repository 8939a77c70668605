// Median time per call of the insight queries on a store holding five years
// of history: 100,000 transactions over 12 accounts, 40 recurring streams and
// a daily balance snapshot. Prints each query's plan before the timings.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "forecast/forecast.hpp"
#include "networth/networth.hpp"
#include "summary/weekly_summary.hpp"

namespace {

using namespace tavolen;

constexpr const char* kUser = "00000000-0000-0000-0000-000000000001";
constexpr int kTransactions = 100'000;
constexpr int kAccounts = 12;
constexpr int kStreams = 40;
constexpr int kDays = 5 * 365 + 1;
const date::sys_days kToday = date::sys_days{date::year{2026} / 3 / 18};

template <typename R>
auto must(R result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + " failed");
    if constexpr (!std::is_void_v<typename R::value_type>) return std::move(result).value();
}

// The store lives in a fresh directory removed at exit.
struct Bench {
    Bench() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavolen-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~Bench() {
        pool.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    std::filesystem::path dir;
    std::shared_ptr<db::Pool> pool;
};

Bench* g_bench = nullptr;

void seed(db::Pool& pool) {
    auto conn = must(pool.acquire(), "acquire");
    auto tx = must(conn->begin(), "begin");
    const char* stamp = "2021-03-01T00:00:00+00:00";
    std::vector<std::string> accounts;
    for (int i = 0; i < kAccounts; ++i) {
        const char* type = i < 8 ? "depository" : i < 10 ? "credit" : "investment";
        accounts.push_back(new_uuid_v4());
        must(conn->execute("INSERT INTO accounts (id, name, type, current_balance, available_balance, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           accounts.back(), "Account " + std::to_string(i), type, 1000.0 * i, 900.0 * i, stamp, stamp),
             "account");
    }
    const std::vector<std::optional<std::string>> categories = {
        "FOOD_AND_DRINK", "GENERAL_MERCHANDISE", "TRANSPORTATION", "RENT_AND_UTILITIES", "ENTERTAINMENT",
        "TRAVEL",         "MEDICAL",             "PERSONAL_CARE",  "GENERAL_SERVICES",   std::nullopt};
    std::mt19937 random(20260318);
    std::uniform_int_distribution<int> day_back(0, kDays - 1);
    std::uniform_int_distribution<size_t> pick_account(0, kAccounts - 1), pick_category(0, categories.size() - 1);
    std::uniform_real_distribution<double> spend(1.0, 250.0);
    for (int i = 0; i < kTransactions; ++i) {
        const std::string date = format_date(date::year_month_day{kToday - date::days{day_back(random)}});
        const bool income = i % 15 == 0;
        const auto category = income ? std::optional<std::string>("INCOME") : categories[pick_category(random)];
        // Row sizes like Plaid's: a 37-character id, merchant and detailed category.
        must(conn->execute("INSERT INTO transactions (id, plaid_transaction_id, account_id, amount, date, name, "
                           "merchant_name, category_primary, category_detailed, pending, created_at, updated_at, "
                           "llm_category) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           new_uuid_v4(), "pl" + new_uuid_v4(), accounts[pick_account(random)],
                           income ? -2500.0 : spend(random), date,
                           "POS PURCHASE MERCHANT " + std::to_string(i % 500) + " CITY ST",
                           "Merchant " + std::to_string(i % 500), category,
                           category ? std::optional<std::string>(*category + "_DETAILED") : std::nullopt, i % 97 == 0,
                           stamp, stamp,
                           category ? std::nullopt : std::optional<std::string>(i % 2 ? "OTHER" : "SHOPPING")),
             "transaction");
    }
    for (int i = 0; i < kStreams; ++i) {
        const std::string next = format_date(date::year_month_day{kToday + date::days{(i * 3) % 45 - 10}});
        must(conn->execute("INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, merchant_name, amount, "
                           "frequency, next_expected_date, is_active, created_at, updated_at, stream_type) VALUES (?, "
                           "?, ?, ?, ?, ?, ?, ?, datetime('now'), datetime('now'), ?)",
                           new_uuid_v4(), "stream-" + std::to_string(i), accounts[static_cast<size_t>(i % kAccounts)],
                           "Merchant " + std::to_string(i), 10.0 + i, i % 4 ? "MONTHLY" : "WEEKLY", next, i % 9 != 0,
                           i % 5 ? "outflow" : "inflow"),
             "stream");
    }
    for (int back = 0; back < kDays; ++back) {
        must(conn->execute("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES (?, ?, ?, ?)",
                           new_uuid_v4(), kUser, 50000.0 + back,
                           iso_seconds_z(kToday - date::days{back} + std::chrono::hours(7))),
             "snapshot");
    }
    must(tx.commit(), "commit");
}

void print_plan(db::Pool& pool, const char* name, const std::string& sql, const db::Params& params) {
    auto rows = must(pool.fetch_rows("EXPLAIN QUERY PLAN " + sql, params), "explain");
    std::printf("%s\n", name);
    for (const auto& row : rows) {
        auto detail = row.text("detail");
        std::printf("  %s\n", detail ? detail->c_str() : "?");
    }
}

void print_plans(db::Pool& pool) {
    const std::string user = kUser;
    const db::Params week = {std::string("2026-03-16"), std::string("2026-03-22"), user};
    print_plan(pool, "net cash flow (twice)",
               "SELECT COALESCE(SUM(amount), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND pending = false "
               "AND user_id = ?",
               week);
    print_plan(pool, "categories (this week LIMIT 5, previous week all)",
               "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM "
               "transactions WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP "
               "BY COALESCE(category_primary, llm_category) ORDER BY total DESC LIMIT 5",
               week);
    print_plan(pool, "upcoming bills",
               "SELECT merchant_name, amount, next_expected_date, frequency FROM recurring_transactions WHERE "
               "stream_type = 'outflow' AND is_active = 1 AND next_expected_date >= ? AND next_expected_date <= ? AND "
               "user_id = ? ORDER BY next_expected_date ASC",
               week);
    print_plan(pool, "depository cash",
               "SELECT COALESCE(SUM(available_balance), 0.0) FROM accounts WHERE user_id = ? AND type = 'depository'",
               {user});
    print_plan(pool, "net-worth history",
               "SELECT date(captured_at) AS date, total_balance FROM balance_snapshots WHERE user_id = ? AND "
               "captured_at >= datetime(?, printf('-%d days', ?)) ORDER BY captured_at ASC",
               {user, std::string("2026-03-18T12:00:00Z"), std::int64_t{365}});
    std::fflush(stdout);
}

void BM_GenerateWeeklySummary(benchmark::State& state) {
    for (auto _ : state) {
        auto summary = summary::generate_weekly_summary(*g_bench->pool, kUser, date::year_month_day{kToday});
        if (!summary) state.SkipWithError("generate_weekly_summary failed");
        benchmark::DoNotOptimize(summary);
    }
}

void BM_ComputeForecast(benchmark::State& state) {
    for (auto _ : state) {
        auto forecast = forecast::compute_forecast(*g_bench->pool, kUser);
        if (!forecast) state.SkipWithError("compute_forecast failed");
        benchmark::DoNotOptimize(forecast);
    }
}

void BM_NetWorthHistory365(benchmark::State& state) {
    for (auto _ : state) {
        auto history = networth::get_history(*g_bench->pool, kUser, 365);
        if (!history || history->size() != 366) state.SkipWithError("get_history did not answer 366 points");
        benchmark::DoNotOptimize(history);
    }
}

// What-if figures for choosing a remedy; neither is what the program does.
// A page cache large enough for the whole transactions table, on the one
// connection that sequential calls keep reusing.
void BM_WhatIf_LargePageCache_GenerateWeeklySummary(benchmark::State& state) {
    {
        auto conn = must(g_bench->pool->acquire(), "acquire");
        must(conn->execute("PRAGMA cache_size = -131072"), "cache_size");
    }
    if (g_bench->pool->stats().open != 1) state.SkipWithError("more than one connection open");
    BM_GenerateWeeklySummary(state);
}

// An index on (user_id, date), which no migration creates. Runs last: it
// changes the store.
void BM_WhatIf_DateIndex_GenerateWeeklySummary(benchmark::State& state) {
    must(g_bench->pool->execute("CREATE INDEX IF NOT EXISTS whatif_transactions_user_date ON transactions (user_id, date)"),
         "create index");
    BM_GenerateWeeklySummary(state);
}

constexpr int kRepetitions = 15;
BENCHMARK(BM_GenerateWeeklySummary)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_ComputeForecast)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_NetWorthHistory365)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_WhatIf_LargePageCache_GenerateWeeklySummary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WhatIf_DateIndex_GenerateWeeklySummary)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ScopedClock pinned(std::make_shared<FixedClock>(kToday + std::chrono::hours(12)));
    Bench bench;
    bench.pool = must(db::create_pool(AppConfig::desktop_default((bench.dir / "tavolen.db").string(), "bench-key")),
                      "create_pool");
    must(db::run_migrations(*bench.pool), "migrations");
    seed(*bench.pool);
    g_bench = &bench;
    print_plans(*bench.pool);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench = nullptr;
    return 0;
}
