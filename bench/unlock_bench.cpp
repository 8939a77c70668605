// Cost of `unlock_app` through the test driver, beside the two costs an
// unlock cannot avoid: deriving the store's key and the refresh's queries.
//
//   bench/unlock_bench.sh [runs]     (default 11; builds this, runs it on a private session bus)
//
// Measures, in interleaved rounds after one warm-up round:
//   - the first unlock of a new installation: no key in the keyring, no store
//     (key created, store created and migrated, refresh);
//   - the unlock of an existing installation holding five years of history
//     (100,000 transactions; db_key and plaid_env already in the keyring),
//     with the store up to date, and as the previous release left it (the
//     unlock then applies the query-index migration);
//   - one bare key derivation on that store;
//   - the refresh's core steps alone on that store, opened as the unlock opens
//     it, with and without the query indexes.
// Each unlock runs in a new driver process with fresh XDG directories, and
// the keyring items it leaves are deleted after it. Prints the median wall
// and CPU time of each (CPU of the driver process for the unlocks, at clock
// tick resolution), the machine's load, and the checks
//   unlock of the five-year store <= 1.5 x one key derivation,
//   first unlock of a new installation <= 2 x one key derivation.
//
// TAVOLEN_BENCH_DRIVER_LOG=1 prints each unlock's log (with SPDLOG_LEVEL=debug,
// every step with its time).
//
// It deletes the session keyring's Tavolen items, so it refuses to run
// outside tests/support/with-session-bus.sh.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "error/result.hpp"
#include "keychain/keychain.hpp"
#include "models/local_user.hpp"
#include "notifications/refresh.hpp"
#include "support/bench_env.hpp"
#include "support/driver_process.hpp"
#include "support/five_year_store.hpp"
#include "support/key_derivation.hpp"
#include "support/machine_load.hpp"
#include "support/temp_dir.hpp"

namespace {

using tavolen::fail;
using tavolen::Result;
using tavolen::testing::DriverProcess;
using tavolen::testing::Json;
using tavolen::testing::TempDir;
namespace fs = std::filesystem;
namespace kc = tavolen_lib::keychain;

constexpr int kDefaultRuns = 11;
constexpr auto kUnlockTimeout = std::chrono::seconds(120);

// Every keychain item an unlock through the driver can write.
constexpr std::array<std::string_view, 6> kUnlockAccounts = {
    kc::kDbKeyAccount, "plaid_env", "plaid_client_id", "plaid_secret", "simplefin_token", kc::kProbeAccount};

struct Sample {
    double wall_ms = 0;
    double cpu_ms = 0;
};

using Measured = Result<Sample, std::string>;

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double own_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// User plus system time of a process, threads that have ended included, from
// /proc/PID/stat (fields 14 and 15, counted after the command's closing
// parenthesis, which may itself contain spaces and parentheses).
Result<double, std::string> process_cpu_ms(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const auto end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) return fail("cannot read /proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(end_of_name + 1));
    // After the name come field 3 (state) to 13, then utime and stime.
    std::string skipped;
    for (int field = 3; field <= 13; ++field) fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return fail("malformed /proc/" + std::to_string(pid) + "/stat");
    const double tick_ms = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return static_cast<double>(user + system) * tick_ms;
}

// Times `work` in this process.
Measured time_here(const std::function<Result<void, std::string>()>& work) {
    const double cpu_before = own_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    TRY(work());
    const auto end = std::chrono::steady_clock::now();
    return Sample{ms_between(start, end), own_cpu_ms() - cpu_before};
}

// Deletes, at scope end too, what an unlock may have left in the keyring.
class KeyringCleared {
public:
    explicit KeyringCleared(kc::Keychain& keyring) : keyring_(keyring) { clear(); }
    ~KeyringCleared() { clear(); }
    KeyringCleared(const KeyringCleared&) = delete;
    KeyringCleared& operator=(const KeyringCleared&) = delete;

private:
    void clear() {
        for (auto account : kUnlockAccounts) (void)keyring_.remove(account);  // absent is fine
    }

    kc::Keychain& keyring_;
};

Result<void, std::string> copy_store(const fs::path& from_dir, const fs::path& to_dir) {
    std::error_code ec;
    fs::create_directories(to_dir, ec);
    if (ec) return fail("cannot create " + to_dir.string() + ": " + ec.message());
    fs::permissions(to_dir, fs::perms::owner_all, ec);
    for (const char* name : {"tavolen.db", "tavolen.db-wal"}) {
        if (!fs::exists(from_dir / name, ec)) continue;
        fs::copy_file(from_dir / name, to_dir / name, ec);
        if (ec) return fail("cannot copy the store: " + ec.message());
    }
    return {};
}

// The store as the unlock opens it: pool, first connection, migration check.
Result<std::shared_ptr<tavolen::db::Pool>, std::string> open_store(
    const fs::path& path, const std::string& key,
    const std::vector<tavolen::db::Migration>& migrations = tavolen::db::embedded_migrations()) {
    auto pool = tavolen::db::create_pool(tavolen::AppConfig::desktop_default(path.string(), key));
    if (!pool) return fail("cannot open " + path.string() + ": " + pool.error().display());
    if (auto migrated = tavolen::db::run_migrations(**pool, migrations); !migrated)
        return fail("migrations failed: " + migrated.error().display());
    return std::move(pool).value();
}

// One installation directory tree per run; removed with the run.
struct Installation {
    TempDir root;
    fs::path data() const { return root / "data"; }
    fs::path store_dir() const { return data() / "com.tavolen.app"; }
    DriverProcess::Options driver_options() const {
        DriverProcess::Options options;
        options.args = {"--auth", R"(["ok"])", "--installation-defaults", "/nonexistent"};
        options.env = {{"XDG_DATA_HOME", data().string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_CACHE_HOME", (root / "cache").string()},
                       {"NO_COLOR", "1"}};
        return options;
    }
};

// Starts a driver, waits until it answers, then times `unlock_app` alone.
Measured time_unlock(const Installation& installation) {
    std::optional<DriverProcess> driver;
    try {
        driver.emplace(installation.driver_options());
    } catch (const std::exception& e) {
        return fail(std::string("cannot start the driver: ") + e.what());
    }
    if (auto ready = driver->invoke("is_authenticated"); ready["value"] != false)
        return fail("the driver did not start: " + ready.dump() + "\n" + driver->stderr_text());
    const double cpu_before = TRY(process_cpu_ms(driver->pid()));
    const auto start = std::chrono::steady_clock::now();
    const Json answer = driver->invoke("unlock_app", Json::object(), kUnlockTimeout);
    const auto end = std::chrono::steady_clock::now();
    const double cpu_after = TRY(process_cpu_ms(driver->pid()));
    if (answer["ok"] != true || answer["value"] != true)
        return fail("unlock_app failed: " + answer.dump() + "\n" + driver->stderr_text());
    if (const int status = driver->finish(); status != 0)
        return fail("the driver exited with status " + std::to_string(status) + "\n" + driver->stderr_text());
    // Where an unlock's time goes: its log lines carry their times.
    if (std::getenv("TAVOLEN_BENCH_DRIVER_LOG")) std::fprintf(stderr, "%s\n", driver->stderr_text().c_str());
    return Sample{ms_between(start, end), cpu_after - cpu_before};
}

class Fixture {
public:
    // Builds the five-year store as the previous release left it (every
    // migration but the query indexes), and a copy brought up to date.
    static Result<Fixture, std::string> create(kc::Keychain& keyring) {
        Fixture fixture(keyring);
        fixture.today_ = tavolen::clock().today_utc();
        fixture.key_ = TRY(kc::generate_db_key());
        const auto& all = tavolen::db::embedded_migrations();
        const std::vector<tavolen::db::Migration> before_indexes(all.begin(), all.end() - 1);
        auto pool = TRY(open_store(fixture.template_before_dir() / "tavolen.db", fixture.key_, before_indexes));
        if (auto seeded = tavolen::bench::seed_five_years(*pool, date::sys_days{fixture.today_}); !seeded)
            return fail("cannot fill the store: " + seeded.error().display());
        pool->close();
        TRY(copy_store(fixture.template_before_dir(), fixture.template_dir()));
        TRY(open_store(fixture.template_dir() / "tavolen.db", fixture.key_))->close();
        return fixture;
    }

    Measured first_unlock() const {
        KeyringCleared cleared(keyring_);
        Installation installation;
        const Sample sample = TRY(time_unlock(installation));
        if (!fs::exists(installation.store_dir() / "tavolen.db") || !keyring_.get(kc::kDbKeyAccount))
            return fail(std::string("the first unlock created no store or no db_key"));
        return sample;
    }

    // The keyring holds what an earlier first unlock left in it. The store is
    // up to date, or (`previous_release`) still lacks the query indexes.
    Measured existing_unlock(bool previous_release = false) const {
        Installation installation;
        TRY(copy_store(previous_release ? template_before_dir() : template_dir(), installation.store_dir()));
        KeyringCleared cleared(keyring_);
        if (auto set = keyring_.set(kc::kDbKeyAccount, key_); !set) return fail("keychain: " + set.error());
        if (auto set = keyring_.set("plaid_env", "production"); !set) return fail("keychain: " + set.error());
        const Sample sample = TRY(time_unlock(installation));
        if (keyring_.get(kc::kDbKeyAccount) != key_) return fail(std::string("the unlock replaced the db_key"));
        return sample;
    }

    Measured key_derivation() const {
        return time_here([&] { return tavolen::bench::derive_key_once(template_dir() / "tavolen.db", key_); });
    }

    // The same steps the unlock's refresh runs, on a fresh copy opened as the
    // unlock opens it (the opening is timed apart).
    // `previous_release`: the store without the query indexes, opened with
    // the migrations it already has (so that the indexes do not appear).
    Result<std::pair<Sample, Sample>, std::string> open_and_refresh(bool previous_release = false) const {
        TempDir scratch;
        TRY(copy_store(previous_release ? template_before_dir() : template_dir(), scratch.path()));
        const auto& all = tavolen::db::embedded_migrations();
        const std::vector<tavolen::db::Migration> migrations(all.begin(), previous_release ? all.end() - 1 : all.end());
        std::shared_ptr<tavolen::db::Pool> pool;
        const Sample opening = TRY(time_here([&]() -> Result<void, std::string> {
            pool = TRY(open_store(scratch / "tavolen.db", key_, migrations));
            return {};
        }));
        const auto steps = tavolen_lib::RefreshSteps::bound_to_core();
        const std::string user(tavolen::LOCAL_USER_ID);
        const std::string today = tavolen::format_date(today_);
        const Sample refresh = TRY(time_here([&]() -> Result<void, std::string> {
            TRY(steps.capture_snapshot(*pool, user));
            auto summary = TRY(steps.generate_weekly_summary(*pool, user, today));
            TRY(steps.persist_summary(*pool, user, summary));
            return {};
        }));
        pool->close();
        return std::pair{opening, refresh};
    }

private:
    explicit Fixture(kc::Keychain& keyring) : keyring_(keyring) {}
    fs::path template_dir() const { return root_->path() / "template"; }
    fs::path template_before_dir() const { return root_->path() / "template-before-indexes"; }

    kc::Keychain& keyring_;  // the session's, as the driver's unlocks see it
    std::shared_ptr<TempDir> root_ = std::make_shared<TempDir>();
    date::year_month_day today_{};
    std::string key_;
};

struct Series {
    const char* label;
    std::vector<Sample> samples;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Sample median_of(const Series& series) {
    std::vector<double> wall, cpu;
    for (const auto& s : series.samples) {
        wall.push_back(s.wall_ms);
        cpu.push_back(s.cpu_ms);
    }
    return {median(wall), median(cpu)};
}

struct Figures {
    Series first{"first unlock, new installation", {}};
    Series existing{"unlock, five-year store", {}};
    Series upgrade{"unlock, five-year store gaining the indexes", {}};
    Series kdf{"one key derivation (bare engine)", {}};
    Series open{"open store + migration check (in process)", {}};
    Series refresh_before{"refresh queries, before indexes (in process)", {}};
    Series refresh{"refresh queries, after indexes (in process)", {}};
};

// One sample of each, in the same stretch of time, so that a change of the
// machine's load falls on all of them alike.
Result<void, std::string> measure_round(const Fixture& fixture, Figures& figures) {
    figures.first.samples.push_back(TRY(fixture.first_unlock()));
    figures.existing.samples.push_back(TRY(fixture.existing_unlock()));
    figures.upgrade.samples.push_back(TRY(fixture.existing_unlock(true)));
    for (int i = 0; i < 2; ++i) figures.kdf.samples.push_back(TRY(fixture.key_derivation()));
    const auto [opening, refresh] = TRY(fixture.open_and_refresh());
    figures.open.samples.push_back(opening);
    figures.refresh.samples.push_back(refresh);
    figures.refresh_before.samples.push_back(TRY(fixture.open_and_refresh(true)).second);
    return {};
}

void print_figures(const Figures& figures, const std::string& load_before) {
    std::printf("\nload average (1, 5, 15 min): %s before, %s after; %ld CPUs online\n", load_before.c_str(),
                tavolen::bench::load_average().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-44s %5s %10s %10s %18s\n", "median of", "runs", "wall ms", "CPU ms", "wall min-max ms");
    for (const Series* s : {&figures.first, &figures.existing, &figures.upgrade, &figures.kdf, &figures.open,
                            &figures.refresh_before, &figures.refresh}) {
        const Sample m = median_of(*s);
        const auto [low, high] =
            std::minmax_element(s->samples.begin(), s->samples.end(),
                                [](const Sample& a, const Sample& b) { return a.wall_ms < b.wall_ms; });
        std::printf("%-44s %5zu %10.1f %10.1f %8.1f-%-8.1f\n", s->label, s->samples.size(), m.wall_ms, m.cpu_ms,
                    low->wall_ms, high->wall_ms);
    }
    const Sample first = median_of(figures.first);
    const Sample existing = median_of(figures.existing);
    const Sample kdf = median_of(figures.kdf);
    const Sample opening = median_of(figures.open);
    const Sample refresh = median_of(figures.refresh);
    const Sample refresh_before = median_of(figures.refresh_before);
    // What the unlock spends beside the store: prompt, keychain, clients,
    // widget file, tray, timer.
    std::printf("%-44s %5s %10.1f %10.1f\n", "unlock beside open store and refresh", "",
                existing.wall_ms - opening.wall_ms - refresh.wall_ms,
                existing.cpu_ms - opening.cpu_ms - refresh.cpu_ms);
    // The same unlock with the refresh as it ran before the indexes.
    std::printf("%-44s %5s %10.1f %10.1f   (derived: unlock - refresh after + refresh before)\n",
                "unlock, five-year store without indexes", "",
                existing.wall_ms - refresh.wall_ms + refresh_before.wall_ms,
                existing.cpu_ms - refresh.cpu_ms + refresh_before.cpu_ms);
    const auto check = [&](const char* what, const Sample& x, double factor) {
        std::printf("  %s <= %.1f x one key derivation: wall %.1f ms against %.1f ms (%.2fx) %s; CPU %.1f ms against "
                    "%.1f ms (%.2fx) %s\n",
                    what, factor, x.wall_ms, factor * kdf.wall_ms, x.wall_ms / kdf.wall_ms,
                    x.wall_ms <= factor * kdf.wall_ms ? "met" : "MISSED", x.cpu_ms, factor * kdf.cpu_ms,
                    x.cpu_ms / kdf.cpu_ms, x.cpu_ms <= factor * kdf.cpu_ms ? "met" : "MISSED");
    };
    std::printf("\ntargets:\n");
    check("unlock of the five-year store", existing, 1.5);
    check("first unlock of a new installation", first, 2.0);
}

Result<int, std::string> parse_runs(int argc, char** argv) {
    if (argc < 2) return kDefaultRuns;
    char* end = nullptr;
    const long runs = std::strtol(argv[1], &end, 10);
    if (argc > 2 || *end != '\0' || runs < 1 || runs > 100)
        return fail(std::string("usage: unlock_bench [runs 1-100]"));
    return static_cast<int>(runs);
}

Result<void, std::string> run(int argc, char** argv) {
    const int runs = TRY(parse_runs(argc, argv));
    if (!std::getenv("TAVOLEN_PRIVATE_SESSION_BUS") || !std::getenv("TAVOLEN_TEST_SCRATCH"))
        return fail(std::string("run it through tests/support/with-session-bus.sh: it deletes the Tavolen items "
                                "of the session's keyring"));
    const auto keyring = kc::secret_service_keychain();
    if (!keyring->data_protection_available())
        return fail(std::string("the session has no usable Secret Service"));
    if (keyring->get(kc::kDbKeyAccount)) return fail(std::string("the session's keyring already holds a db_key"));

    const std::string load_before = tavolen::bench::load_average();
    std::printf("building the five-year store (%d transactions)...\n", tavolen::bench::kFiveYearTransactions);
    std::fflush(stdout);
    const Fixture fixture = TRY(Fixture::create(*keyring));

    Figures warm_up;
    TRY(measure_round(fixture, warm_up));
    Figures figures;
    for (int round = 1; round <= runs; ++round) {
        TRY(measure_round(fixture, figures));
        std::printf("round %d/%d: first unlock %.0f ms, existing unlock %.0f ms\n", round, runs,
                    figures.first.samples.back().wall_ms, figures.existing.samples.back().wall_ms);
        std::fflush(stdout);
    }
    for (auto account : kUnlockAccounts)
        if (keyring->get(account)) return fail("the keyring still holds " + std::string(account));
    print_figures(figures, load_before);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (auto done = run(argc, argv); !done) {
        std::fprintf(stderr, "unlock_bench: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
