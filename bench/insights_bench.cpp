// Time per call of the queries behind every unlock, refresh and dashboard load,
// on a store holding five years of history (100,000 transactions over 12
// accounts, 40 recurring streams, a daily balance snapshot), before and after
// the query-index migration, in one run:
//
//   build/bench/bench/insights_bench [--benchmark_repetitions=N]
//
// The store is built with every migration but the index one; each query is
// measured, the index migration is applied (and timed: that is what the first
// unlock after the upgrade pays), and each query is measured again. Prints
// each query's plan before and after, then the medians side by side (wall and
// CPU time; CPU is the steadier figure on a shared machine) with the machine's
// load and the target of 20 ms per call.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "forecast/forecast.hpp"
#include "models/local_user.hpp"
#include "models/transaction.hpp"
#include "networth/networth.hpp"
#include "summary/category_names.hpp"
#include "summary/summary_rows.hpp"
#include "summary/weekly_summary.hpp"
#include "support/bench_env.hpp"
#include "support/five_year_store.hpp"
#include "support/machine_load.hpp"

namespace {

using namespace tavolen;

constexpr std::string_view kUser = LOCAL_USER_ID;
// Date the run is pinned to. The literal dates in the trends statements and the plans below are
// this month, last month and this week relative to it, so changing it means changing those
// literals too.
const date::sys_days kToday = date::sys_days{date::year{2026} / 3 / 18};
// Compared only with each operation's CPU median after the index migration; a median at or below
// it prints "met".
constexpr double kTargetMs = 20.0;

// Turns a failed Result into a runtime_error named by `what`, and otherwise moves the value out
// (or returns nothing for a void value). No exception is caught in this file, so a setup failure
// ends the run.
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

// Gives the registered benchmark lambdas access to the store that main owns. It is set only after
// seeding and cleared after benchmark::Shutdown.
Bench* g_bench = nullptr;

// ---- the statements of the data commands, as the command layer runs them ----

const std::string kTrendsSql =
    "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
    "WHERE user_id = ? AND date >= ? AND date <= ? AND amount > 0 AND pending = false GROUP BY "
    "COALESCE(category_primary, llm_category)";
// Binds user, limit and offset in that order.
const std::string kPageSql =
    "SELECT * FROM transactions WHERE user_id = ? ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?";

// The trends command's work: this month so far against the whole previous one.
Result<std::size_t, db::DbError> trends(db::Pool& pool) {
    const std::string user(kUser);
    // Only the current month is sorted: the previous month's rows are consulted by code, not by
    // position.
    auto current = TRY(pool.fetch_all<summary::CategoryRow>(kTrendsSql + " ORDER BY total DESC", user, "2026-03-01",
                                                            "2026-03-18"));
    auto previous = TRY(pool.fetch_all<summary::CategoryRow>(kTrendsSql, user, "2026-02-01", "2026-02-28"));
    std::map<std::string, double, std::less<>> by_code;
    for (const auto& row : previous)
        if (row.category_primary) by_code[*row.category_primary] = row.total;
    std::size_t emitted = 0;
    for (const auto& row : current) {
        // A row whose category is null on both columns is counted under "OTHER".
        const std::string code = row.category_primary.value_or("OTHER");
        // Income, transfer and loan-payment categories are neither humanized nor counted.
        if (code == "INCOME" || code == "TRANSFER_IN" || code == "TRANSFER_OUT" || code == "LOAN_PAYMENTS") continue;
        // Keeps the humanizing call from being optimized away, since its result is otherwise
        // unused.
        benchmark::DoNotOptimize(summary::humanize_category(code));
        ++emitted;
    }
    // The count of displayed categories; the measured operation treats zero as a failure.
    return emitted;
}

// The transaction list's default page: the 100 newest of all accounts.
Result<std::size_t, db::DbError> transactions_page(db::Pool& pool) {
    // Binds 100 and 0 to fetch the first page. The caller's check of exactly 100 rows needs the
    // seeded store to hold at least that many for the user.
    auto rows = TRY(pool.fetch_all<models::Transaction>(kPageSql, std::string(kUser), 100, 0));
    return rows.size();
}

// ---- plans -------------------------------------------------------------------

void print_plan(db::Pool& pool, const char* name, const std::string& sql, const db::Params& params) {
    // The statement is explained, not executed, with the same parameters the real query would
    // bind. Each result row carries a "detail" column describing one step of the plan.
    auto rows = must(pool.fetch_rows("EXPLAIN QUERY PLAN " + sql, params), "explain");
    std::printf("  %s\n", name);
    for (const auto& row : rows) {
        auto detail = row.text("detail");
        // Prints "?" for a plan row without a detail text.
        std::printf("    %s\n", detail ? detail->c_str() : "?");
    }
}

void print_plans(db::Pool& pool, const char* when) {
    const std::string user(kUser);
    // Monday 2026-03-16 to Sunday 2026-03-22, the week containing kToday. These summary statements
    // put user_id last, so the user comes third here.
    const db::Params week = {std::string("2026-03-16"), std::string("2026-03-22"), user};
    std::printf("query plans %s the index migration:\n", when);
    // The statements in this function are only explained, never timed; the timed work is the
    // separate operations list below.
    print_plan(pool, "summary: net cash flow, money in (the same range)",
               "SELECT COALESCE(SUM(amount), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND pending = false "
               "AND user_id = ?",
               week);
    print_plan(pool, "summary: categories (this week LIMIT 5, previous week all)",
               "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM "
               "transactions WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP "
               "BY COALESCE(category_primary, llm_category) ORDER BY total DESC LIMIT 5",
               week);
    print_plan(pool, "summary: upcoming bills",
               "SELECT merchant_name, amount, next_expected_date, frequency FROM recurring_transactions WHERE "
               "stream_type = 'outflow' AND is_active = 1 AND next_expected_date >= ? AND next_expected_date <= ? AND "
               "user_id = ? ORDER BY next_expected_date ASC",
               week);
    print_plan(pool, "summary and forecast: depository cash",
               "SELECT COALESCE(SUM(COALESCE(available_balance, current_balance)), 0.0) FROM accounts WHERE user_id = "
               "? AND type = 'depository'",
               {user});
    print_plan(pool, "trends: this month", kTrendsSql + " ORDER BY total DESC",
               {user, std::string("2026-03-01"), std::string("2026-03-18")});
    // LIMIT and OFFSET are bound as 64-bit integers, matching the values in transactions_page.
    print_plan(pool, "transactions: default page", kPageSql, {user, std::int64_t{100}, std::int64_t{0}});
    // This statement is not among the measured operations. The account id need not exist, because
    // the plan does not depend on the bound values.
    print_plan(pool, "transactions: one account's page",
               "SELECT * FROM transactions WHERE user_id = ? AND account_id = ? ORDER BY date DESC, created_at DESC "
               "LIMIT ? OFFSET ?",
               {user, std::string("some-account"), std::int64_t{100}, std::int64_t{0}});
    // With 365 bound, printf yields '-365 days', so the cutoff is 2025-03-18 12:00:00.
    print_plan(pool, "net-worth history",
               "SELECT date(captured_at) AS date, total_balance FROM balance_snapshots WHERE user_id = ? AND "
               "captured_at >= datetime(?, printf('-%d days', ?)) ORDER BY captured_at ASC",
               {user, std::string("2026-03-18T12:00:00Z"), std::int64_t{365}});
    // Makes the plans appear before the benchmark reporter's output.
    std::fflush(stdout);
}

// ---- the measured operations ---------------------------------------------------

struct Operation {
    const char* name;
    std::function<bool(db::Pool&)> call;  // false on failure
};

// A function-local static, so each Operation outlives registration; register_phase's lambdas
// capture it by reference.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"generate_weekly_summary",
         [](db::Pool& pool) {
             auto summary = summary::generate_weekly_summary(pool, kUser, date::year_month_day{kToday});
             benchmark::DoNotOptimize(summary);
             return bool(summary);
         }},
        {"get_trends (both statements)",
         [](db::Pool& pool) {
             auto n = trends(pool);
             // Succeeds only if at least one category survived the filter.
             return n && *n > 0;
         }},
        {"get_forecast",
         [](db::Pool& pool) {
             auto forecast = forecast::compute_forecast(pool, kUser);
             benchmark::DoNotOptimize(forecast);
             return bool(forecast);
         }},
        {"get_transactions (default page)",
         [](db::Pool& pool) {
             auto n = transactions_page(pool);
             return n && *n == 100;
         }},
        {"networth::get_history(365)",
         [](db::Pool& pool) {
             auto history = networth::get_history(pool, kUser, 365);
             // The check expects 366 entries for a 365-day window.
             return history && history->size() == 366;
         }},
    };
    return all;
}

void register_phase(const char* phase) {
    // Every benchmark is registered as "phase/name", the key print_table looks up. A "min"
    // statistic is added alongside the default mean, median and stddev of the repetitions.
    for (const auto& op : operations()) {
        benchmark::RegisterBenchmark((std::string(phase) + "/" + op.name).c_str(),
                                     [&op](benchmark::State& state) {
                                         // A failed call marks the run as errored instead of
                                         // reporting a time for it.
                                         for (auto _ : state)
                                             if (!op.call(*g_bench->pool)) state.SkipWithError("the query failed");
                                     })
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min",
                                [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
}

// The index migration, applied once between the two phases.
struct Upgrade {
    // Figures for the single application of the index migration, in milliseconds.
    double wall_ms = 0;
    double cpu_ms = 0;
};

// CPU time of the whole process, all threads, in milliseconds: 2 s and 500,000,000 ns give 2500.0.
double cpu_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Called after main has applied every migration but the last, so the timed call applies only the
// pending one.
Upgrade apply_index_migration(db::Pool& pool) {
    const double cpu = cpu_now_ms();
    const auto start = std::chrono::steady_clock::now();
    must(db::run_migrations(pool), "the index migration");
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpu_now_ms() - cpu};
}

// Keeps the median of each benchmark's repetitions for the closing table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double real_ms = 0;
        double cpu_ms = 0;
    };
    // Keeps only the "median" aggregate, which exists only with repetitions. The adjusted times
    // are in the benchmark's unit, milliseconds here. Keys look like "before/get_forecast".
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    // Filled by both RunSpecifiedBenchmarks calls, since main passes the same reporter to each
    // phase.
    std::map<std::string, Figures> medians;
};

void print_table(const MedianReporter& reporter, const Upgrade& upgrade, const std::string& load_before) {
    std::printf("\nload average (1, 5, 15 min): %s before, %s after; %ld CPUs online\n", load_before.c_str(),
                bench::load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-34s %21s %21s %9s  %s\n", "median ms per call", "before (wall / CPU)", "after (wall / CPU)",
                "CPU gain", "target <= 20 ms (CPU)");
    for (const auto& op : operations()) {
        const auto b = reporter.medians.find(std::string("before/") + op.name);
        const auto a = reporter.medians.find(std::string("after/") + op.name);
        // An operation missing from either phase, for example one excluded by --benchmark_filter,
        // gets no row.
        if (b == reporter.medians.end() || a == reporter.medians.end()) continue;
        // Gain is before CPU over after CPU: 40 ms before and 2 ms after print "20x". The target
        // is judged on the after CPU median alone.
        std::printf("%-34s %10.2f / %8.2f %10.2f / %8.2f %8.0fx  %s\n", op.name, b->second.real_ms, b->second.cpu_ms,
                    a->second.real_ms, a->second.cpu_ms, b->second.cpu_ms / a->second.cpu_ms,
                    a->second.cpu_ms <= kTargetMs ? "met" : "MISSED");
    }
    std::printf("%-34s %21s %10.1f / %8.1f   (once, on the first unlock after the upgrade)\n",
                "applying the index migration", "", upgrade.wall_ms, upgrade.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    // Medians need repetitions; a command-line value still wins.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    // Without this, each repetition would be reported too; only the aggregates reach
    // MedianReporter.
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string plain = "--benchmark_color=false";
    // The flags go right after the program name. The pointers stay valid because the strings live
    // for the rest of main.
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data(), plain.data()});
    int count = static_cast<int>(args.size());
    // Initialize may remove the flags it recognizes, adjusting count and the array that args
    // holds.
    benchmark::Initialize(&count, args.data());

    // Read before the store is built, so the closing table can compare it with the load after both
    // phases.
    const std::string load_before = bench::load_average();
    // Installs a fixed clock at 12:00 on kToday for the rest of main, declared before bench so it
    // is torn down after it.
    ScopedClock pinned(std::make_shared<FixedClock>(kToday + std::chrono::hours(12)));
    Bench bench;
    bench.pool =
        must(db::create_pool(AppConfig::desktop_default((bench.dir.path() / "tavolen.db").string(), "bench-key")),
             "create_pool");
    const auto& all = db::embedded_migrations();
    // Drops the last embedded migration, so this relies on the index migration being the last
    // entry.
    must(db::run_migrations(*bench.pool, {all.begin(), all.end() - 1}), "migrations before the index one");
    // Seeding happens on the schema without indexes, which is what the first phase measures.
    must(bench::seed_five_years(*bench.pool, kToday), "seed");
    g_bench = &bench;
    print_plans(*bench.pool, "before");

    MedianReporter reporter;
    register_phase("before");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Without clearing, the second run would repeat the "before" benchmarks as well.
    benchmark::ClearRegisteredBenchmarks();

    // Must run after the first phase and before the "after" plans and registration.
    const Upgrade upgrade = apply_index_migration(*bench.pool);
    print_plans(*bench.pool, "after");
    register_phase("after");
    benchmark::RunSpecifiedBenchmarks(&reporter);

    print_table(reporter, upgrade, load_before);
    benchmark::Shutdown();
    // Returning then destroys bench, closing the pool before its directory is removed.
    g_bench = nullptr;
    return 0;
}
