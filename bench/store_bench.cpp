// Cost of opening the encrypted store against one bare SQLCipher key
// derivation, and of pool acquire/release under contention.
//
//   build/bench/bench/store_bench
//
// Prints the figures, then the ratio of opening an existing store (pool,
// first connection, migration check) to one key derivation; target <= 1.3.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/engine.hpp"
#include "db/migrate.hpp"

namespace {

using namespace tavolen;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

const std::filesystem::path& bench_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavolen-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path) {
    auto pool = db::create_pool(AppConfig::desktop_default(path.string(), kKey));
    if (!pool || !db::run_migrations(**pool)) std::abort();
    return std::move(pool).value();
}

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
    db::initialize_engine();
    const std::string key_sql = std::string("PRAGMA key = '") + kKey + "'";
    for (auto _ : state) {
        sqlite3* conn = nullptr;
        sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(conn, key_sql.c_str(), nullptr, nullptr, nullptr);
        // The first read derives the key from the passphrase and the file's salt.
        if (sqlite3_exec(conn, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("key derivation read failed");
        sqlite3_close(conn);
    }
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenExistingStore(benchmark::State& state) {
    const auto& path = existing_store();
    for (auto _ : state) open_store(path)->close();
}
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenNewStoreWithAllMigrations(benchmark::State& state) {
    std::atomic<int> n{0};
    for (auto _ : state) {
        const auto path = bench_dir() / ("new-" + std::to_string(n++) + ".db");
        open_store(path)->close();
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNewStoreWithAllMigrations)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight threads share five connections, already open.
void BM_PoolAcquireRelease(benchmark::State& state) {
    static std::shared_ptr<db::Pool> pool = [] {
        auto p = open_store(bench_dir() / "contended.db");
        std::vector<db::PooledConnection> warm;
        for (int i = 0; i < 5; ++i) warm.push_back(p->acquire().value());
        return p;
    }();
    for (auto _ : state) {
        auto conn = pool->acquire();
        if (!conn) state.SkipWithError("acquire failed");
        benchmark::DoNotOptimize(conn);
    }
}
BENCHMARK(BM_PoolAcquireRelease)->Threads(8)->UseRealTime();

// Keeps each benchmark's mean time per iteration for the closing comparison.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.iterations > 0)
                ms_per_iteration[run.run_name.function_name] =
                    run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms_per_iteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.ms_per_iteration;
    if (m.count("BM_KeyDerivation") && m.count("BM_OpenExistingStore")) {
        const double kdf = m.at("BM_KeyDerivation");
        const double existing = m.at("BM_OpenExistingStore");
        std::printf("\n%-36s %10.2f ms\n", "one key derivation", kdf);
        std::printf("%-36s %10.2f ms  (%.2fx key derivation, target <= 1.30x)\n", "open existing store", existing,
                    existing / kdf);
        if (m.count("BM_OpenNewStoreWithAllMigrations")) {
            const double fresh = m.at("BM_OpenNewStoreWithAllMigrations");
            std::printf("%-36s %10.2f ms  (%.2fx key derivation)\n", "open new store with all migrations", fresh,
                        fresh / kdf);
        }
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(bench_dir(), ec);
    return 0;
}
