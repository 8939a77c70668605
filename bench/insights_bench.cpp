// Median time per call of the insight queries on a store holding five years
// of history: 100,000 transactions over 12 accounts, 40 recurring streams and
// a daily balance snapshot. Prints each query's plan before the timings.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/clock.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "forecast/forecast.hpp"
#include "models/local_user.hpp"
#include "networth/networth.hpp"
#include "summary/weekly_summary.hpp"
#include "support/bench_env.hpp"
#include "support/five_year_store.hpp"

namespace {

using namespace tavolen;

constexpr std::string_view kUser = LOCAL_USER_ID;
const date::sys_days kToday = date::sys_days{date::year{2026} / 3 / 18};

template <typename R>
auto must(R result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + " failed");
    if constexpr (!std::is_void_v<typename R::value_type>) return std::move(result).value();
}

// The store lives in a fresh directory removed at exit; the pool, declared
// after it, is closed first.
struct Bench {
    bench::ScratchDir dir;
    std::shared_ptr<db::Pool> pool;
};

Bench* g_bench = nullptr;

void print_plan(db::Pool& pool, const char* name, const std::string& sql, const db::Params& params) {
    auto rows = must(pool.fetch_rows("EXPLAIN QUERY PLAN " + sql, params), "explain");
    std::printf("%s\n", name);
    for (const auto& row : rows) {
        auto detail = row.text("detail");
        std::printf("  %s\n", detail ? detail->c_str() : "?");
    }
}

void print_plans(db::Pool& pool) {
    const std::string user(kUser);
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
    bench.pool = must(db::create_pool(AppConfig::desktop_default((bench.dir.path() / "tavolen.db").string(), "bench-key")),
                      "create_pool");
    must(db::run_migrations(*bench.pool), "migrations");
    must(bench::seed_five_years(*bench.pool, kToday), "seed");
    g_bench = &bench;
    print_plans(*bench.pool);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench = nullptr;
    return 0;
}
