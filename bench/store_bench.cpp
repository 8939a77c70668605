// Cost of opening the encrypted store against one bare SQLCipher key
// derivation, and of pool acquire/release under contention.
//
//   build/bench/bench/store_bench
//
// Prints the figures, then the ratio of opening an existing store (pool,
// first connection, migration check) to one key derivation; target <= 1.3.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "support/key_derivation.hpp"
#include "support/machine_load.hpp"

namespace {

using namespace tavolen;

// The one key used for every store here and for the bare key derivation, so both derive from the
// same input.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Created on first call, once per process, from a mkdtemp pattern; creation failure aborts. main
// removes it at exit.
const std::filesystem::path& bench_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavolen-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Aborts if either creating the pool or running the given migrations fails. The default applies
// every embedded migration.
std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path,
                                     const std::vector<db::Migration>& migrations = db::embedded_migrations()) {
    auto pool = db::create_pool(AppConfig::desktop_default(path.string(), kKey));
    if (!pool || !db::run_migrations(**pool, migrations)) std::abort();
    return std::move(pool).value();
}

// Every built-in migration but the last (the query indexes): the new store
// as the previous release made it.
const std::vector<db::Migration>& migrations_before_indexes() {
    // Assumes the query-index migration is the last embedded one.
    static const std::vector<db::Migration> all(db::embedded_migrations().begin(), db::embedded_migrations().end() - 1);
    return all;
}

// Built once, fully migrated and closed, so later opens find the schema already in place and only
// check it.
const std::filesystem::path& existing_store() {
    static const std::filesystem::path path = [] {
        auto p = bench_dir() / "existing.db";
        open_store(p)->close();
        return p;
    }();
    return path;
}

void BM_KeyDerivation(benchmark::State& state) {
    const auto& path = existing_store();
    for (auto _ : state)
        if (auto derived = bench::derive_key_once(path, kKey); !derived) state.SkipWithError(derived.error().c_str());
}
// A fixed eight iterations rather than an automatically chosen count.
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_OpenExistingStore(benchmark::State& state) {
    const auto& path = existing_store();
    // Each iteration opens the pool and its first connection, checks the migrations, then closes.
    for (auto _ : state) open_store(path)->close();
}
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond)->Iterations(8);

void open_new_stores(benchmark::State& state, const std::vector<db::Migration>& migrations) {
    // Shared by both new-store benchmarks, so each iteration of either gets a file name not used
    // before.
    static std::atomic<int> n{0};
    for (auto _ : state) {
        const auto path = bench_dir() / ("new-" + std::to_string(n++) + ".db");
        open_store(path, migrations)->close();
        // Deleting the database and its WAL and shared-memory files is kept out of the timing.
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
        state.ResumeTiming();
    }
}
void BM_OpenNewStoreWithAllMigrations(benchmark::State& state) { open_new_stores(state, db::embedded_migrations()); }
BENCHMARK(BM_OpenNewStoreWithAllMigrations)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_OpenNewStoreBeforeIndexMigration(benchmark::State& state) {
    open_new_stores(state, migrations_before_indexes());
}
BENCHMARK(BM_OpenNewStoreBeforeIndexMigration)->Unit(benchmark::kMillisecond)->Iterations(8);

// Eight threads share five connections, already open.
void BM_PoolAcquireRelease(benchmark::State& state) {
    // Initialized once even with eight threads. Holding five connections at once before the vector
    // releases them opens all five before timing starts.
    static std::shared_ptr<db::Pool> pool = [] {
        auto p = open_store(bench_dir() / "contended.db");
        std::vector<db::PooledConnection> warm;
        for (int i = 0; i < 5; ++i) warm.push_back(p->acquire().value());
        return p;
    }();
    for (auto _ : state) {
        // The connection goes out of scope at the end of each iteration, so each pass is one
        // acquire and one release.
        auto conn = pool->acquire();
        if (!conn) state.SkipWithError("acquire failed");
        benchmark::DoNotOptimize(conn);
    }
}
// Wall-clock time decides the iteration count, since contended threads spend time waiting rather
// than on CPU.
BENCHMARK(BM_PoolAcquireRelease)->Threads(8)->UseRealTime();

// Keeps each benchmark's mean wall-clock and CPU time per iteration for the
// closing comparison. CPU time is the steadier figure on a busy machine.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double real_ms;
        double cpu_ms;
    };
    // Mean per iteration in milliseconds: 0.8 s accumulated over 8 iterations gives 100 ms. Runs
    // with no iterations are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.iterations > 0) {
                const double n = static_cast<double>(run.iterations);
                figures[run.run_name.function_name] = {run.real_accumulated_time * 1e3 / n,
                                                       run.cpu_accumulated_time * 1e3 / n};
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Figures> figures;
};

void print_comparison(const std::map<std::string, RecordingReporter::Figures>& f) {
    // Without the key-derivation baseline, for example when it is filtered out, no comparison is
    // printed.
    if (!f.count("BM_KeyDerivation")) return;
    const auto kdf = f.at("BM_KeyDerivation");
    std::printf("\n%-36s %12s %12s %14s\n", "", "wall ms", "CPU ms", "CPU / KDF");
    const auto line = [&](const char* label, const char* name) {
        if (!f.count(name)) return;
        const auto x = f.at(name);
        // The last column divides CPU time by the key derivation's, so the baseline line always
        // shows 1.00x.
        std::printf("%-36s %12.1f %12.1f %13.2fx\n", label, x.real_ms, x.cpu_ms, x.cpu_ms / kdf.cpu_ms);
    };
    line("one key derivation", "BM_KeyDerivation");
    line("open existing store", "BM_OpenExistingStore");
    line("open new store, before index migration", "BM_OpenNewStoreBeforeIndexMigration");
    line("open new store with all migrations", "BM_OpenNewStoreWithAllMigrations");
    std::printf("target: open existing store <= 1.30x one key derivation\n");
    std::printf("load average (1, 5, 15 min): %s\n", bench::load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_comparison(reporter.figures);
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing. If no benchmark created the
    // directory, bench_dir creates it here just before removal.
    std::filesystem::remove_all(bench_dir(), ec);
    return 0;
}
