// Time of one SimpleFIN sync by the number of accounts in the bridge's reply:
// the whole sync_accounts (stored access URL, fetch from the fake bridge on
// loopback, the upserts into a fresh encrypted store), once as the first sync
// that inserts every account and once as the next one that updates them. The
// time should grow in proportion to the accounts: 20,000 within ten times
// 2,000 (the ratio counter of the 20,000 run). The time shown is that of the
// sync alone, without the store's creation.
//
//   simplefin_sync_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "http/global_init.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "simplefin/simplefin_client.hpp"
#include "support/bench_env.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace {

using tavolen::simplefin::SimplefinClient;
using tavolen::testing::FakeSimplefin;

constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string accounts_body(int count) {
    std::string body = R"({"errors":[],"accounts":[)";
    for (int i = 0; i < count; ++i) {
        if (i) body += ",";
        body += R"({"org":{"name":"Bank )" + std::to_string(i % 7) + R"("},"id":"ACT-)" + std::to_string(i) +
                R"(","name":"Account )" + std::to_string(i) + R"(","currency":"USD","balance":")" +
                std::to_string(100 + i) + R"(.25"})";
    }
    return body + "]}";
}

std::shared_ptr<tavolen::db::Pool> fresh_store(const std::filesystem::path& path) {
    auto pool = tavolen::db::create_pool(tavolen::AppConfig::desktop_default(path.string(), kKey));
    if (!pool) throw std::runtime_error(pool.error().display());
    if (auto migrated = tavolen::db::run_migrations(**pool); !migrated)
        throw std::runtime_error(migrated.error().display());
    return *pool;
}

// Seconds of each measured sync by account count, for the ratio counter.
std::map<std::pair<bool, int>, double>& seconds_by_count() {
    static std::map<std::pair<bool, int>, double> seconds;
    return seconds;
}

void run(benchmark::State& state, bool resync) {
    const int count = static_cast<int>(state.range(0));
    FakeSimplefin bridge;
    bridge.set_accounts_body(accounts_body(count));
    const SimplefinClient client = SimplefinClient::with_transport(bridge.setup_token(), bridge.http());
    // The one-time claim is not what is measured: its URL goes into every fresh store beforehand.
    auto access_url = client.claim_access_url();
    if (!access_url) throw std::runtime_error(access_url.error().display());
    double total = 0;
    for (auto _ : state) {
        tavolen::bench::ScratchDir dir;
        auto pool = fresh_store(dir.path() / "tavolen.db");
        if (auto stored = pool->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?)",
                                        std::string(SimplefinClient::kAccessUrlKey), *access_url,
                                        std::string("2026-01-01T00:00:00+00:00"));
            !stored)
            throw std::runtime_error(stored.error().display());
        if (resync) {
            if (auto first = client.sync_accounts(*pool, tavolen::LOCAL_USER_ID); !first)
                throw std::runtime_error(first.error().display());
        }

        const auto start = std::chrono::steady_clock::now();
        auto synced = client.sync_accounts(*pool, tavolen::LOCAL_USER_ID);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;

        if (!synced || *synced != static_cast<std::uint64_t>(count))
            throw std::runtime_error("not every account was written");
        pool->close();
    }
    const double per_sync = total / static_cast<double>(state.iterations());
    seconds_by_count()[{resync, count}] = per_sync;
    state.counters["accounts_per_s"] = count / per_sync;
    if (auto base = seconds_by_count().find({resync, 2'000}); base != seconds_by_count().end() && count != 2'000)
        state.counters["ratio_to_2000"] = per_sync / base->second;
    state.SetLabel("load " + tavolen::bench::load_average());
}

void BM_SimplefinFirstSync(benchmark::State& state) { run(state, false); }
void BM_SimplefinResync(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_SimplefinFirstSync)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SimplefinResync)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Per-sync log lines are not what is measured.
    if (auto installed = tavolen::log::install_global(*tavolen::log::Filter::parse("warn"), false); !installed)
        return 1;
    if (auto ready = tavolen::http::global_init(); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
