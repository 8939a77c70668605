// sync_all through the test driver: five items of 2,000 transactions each from
// the fake Plaid on loopback into a fresh store, beside the direct-upsert
// ceiling of the same 10,000 transactions measured in the same run, and the
// time of the refresh that follows the item syncs.
//
//   bench/sync_all_bench.sh [runs]     (default 3; builds this, runs it on a private session bus)
//
// Each run starts a new driver with fresh XDG directories, unlocks (a new key
// and store), sets the Plaid credentials, then seeds the five items and their
// accounts straight into the store (so no initial sync runs) and times one
// sync_all. The item syncs are timed between the command's "Starting
// sync_all_items" and "sync_all_items completed" log lines, the refresh from
// the second line to the answer. It deletes the session keyring's Tavolen
// items, so it refuses to run outside tests/support/with-session-bus.sh.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/time_format.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "keychain/keychain.hpp"
#include "support/driver_process.hpp"
#include "support/fakes/fake_plaid_bank.hpp"
#include "support/temp_dir.hpp"
#include "support/upsert_ceiling.hpp"

namespace {

using tavolen::testing::DriverProcess;
using tavolen::testing::FakePlaid;
using tavolen::testing::FakePlaidBank;
using tavolen::testing::Json;
using tavolen::testing::TempDir;
using namespace std::chrono_literals;

constexpr int kItems = 5;
constexpr int kPerItem = 2000;
constexpr std::string_view kAccounts[] = {"db_key", "plaid_env", "plaid_client_id", "plaid_secret", "simplefin_token",
                                          "__tavolen_probe__"};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "sync_all_bench: %s\n", what.c_str());
    std::exit(1);
}

// Microseconds since the epoch of the first log line holding `text`.
std::optional<std::int64_t> logged_at(const std::string& log, std::string_view text) {
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) == std::string::npos) continue;
        auto when = tavolen::parse_rfc3339(line.substr(0, line.find(' ')));
        if (!when) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::microseconds>(when->time_since_epoch()).count();
    }
    return std::nullopt;
}

std::int64_t now_micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void seed(tavolen_lib::keychain::Keychain& keyring, const std::filesystem::path& db_path) {
    auto key = keyring.get("db_key");
    if (!key) die("no db_key in the keyring after the unlock");
    auto pool = tavolen::db::create_pool(tavolen::AppConfig::desktop_default(db_path.string(), *key));
    if (!pool) die(pool.error().display());
    const std::string now = tavolen::now_rfc3339();
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        auto item = (*pool)->execute("INSERT INTO plaid_items (id, item_id, access_token, institution_name, status, "
                                     "created_at, updated_at) VALUES (?, ?, ?, ?, 'active', ?, ?)",
                                     "row-" + n, "item-bench" + n, "access-bench" + n, "Bench " + n, now, now);
        auto account = (*pool)->execute("INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, type, "
                                        "current_balance, available_balance, created_at, updated_at) "
                                        "VALUES (?, ?, ?, 'Checking', 'depository', 100.0, 100.0, ?, ?)",
                                        "acc-" + n, "bench" + n + "-acc-0", "item-bench" + n, now, now);
        if (!item || !account) die("cannot seed the store");
    }
    (*pool)->close();
}

struct Sample {
    double sync_s;
    double refresh_ms;
    double wall_s;
};

Sample run_once(tavolen_lib::keychain::Keychain& keyring, FakePlaidBank& bank) {
    for (auto account : kAccounts) (void)keyring.remove(account);
    TempDir dir;
    DriverProcess::Options o;
    o.args = {"--auth", "[]", "--plaid-base-url", bank.base_url()};
    o.env = {{"XDG_DATA_HOME", (dir / "data").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()},
             {"XDG_DATA_DIRS", (dir / "none").string()}, {"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "info"}};
    DriverProcess driver(o);
    if (driver.invoke("unlock_app", Json::object(), 300s)["ok"] != true) die("unlock failed: " + driver.stderr_text());
    if (driver.invoke("set_plaid_credentials",
                      Json{{"clientId", "bench-id"}, {"secret", "bench-secret"}, {"environment", "sandbox"}})["ok"] !=
        true)
        die("set_plaid_credentials failed");
    seed(keyring, dir / "data" / "com.tavolen.app" / "tavolen.db");

    const auto start = std::chrono::steady_clock::now();
    auto summary = driver.invoke("sync_all", Json::object(), 600s);
    const auto answered = now_micros();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (summary["ok"] != true || summary["value"]["succeeded"] != kItems) die("sync_all failed: " + summary.dump());
    if (driver.finish() != 0) die("the driver did not end cleanly");
    const auto log = driver.stderr_text();
    auto began = logged_at(log, "Starting sync_all_items");
    auto synced = logged_at(log, "sync_all_items completed");
    if (!began || !synced) die("the sync_all log lines are missing");
    for (auto account : kAccounts) (void)keyring.remove(account);
    return {static_cast<double>(*synced - *began) / 1e6, static_cast<double>(answered - *synced) / 1e3, wall};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("TAVOLEN_PRIVATE_SESSION_BUS")) die("run it through tests/support/with-session-bus.sh");
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    if (runs <= 0) die("usage: sync_all_bench [runs]");

    // The session's keyring, which the driver's unlocks write.
    const auto keyring = tavolen_lib::keychain::secret_service_keychain();
    FakePlaidBank bank;
    std::vector<nlohmann::json> all;
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        FakePlaidBank::Item item;
        item.public_token = "public-bench" + n;
        item.access_token = "access-bench" + n;
        item.item_id = "item-bench" + n;
        item.accounts.push_back(FakePlaid::account("bench" + n + "-acc-0", "Checking", 100.0));
        item.transactions = FakePlaidBank::transactions("bench" + n + "-", "bench" + n + "-acc-0", kPerItem);
        for (auto t : item.transactions) {
            t["account_id"] = "pa-1";  // the ceiling's store has one account
            all.push_back(std::move(t));
        }
        bank.add_item(std::move(item));
    }

    std::vector<double> sync_rates, ceilings, refreshes, walls;
    for (int r = 0; r < runs; ++r) {
        ceilings.push_back(tavolen::bench::upsert_ceiling(all, 100));
        const Sample s = run_once(*keyring, bank);
        sync_rates.push_back(kItems * kPerItem / s.sync_s);
        refreshes.push_back(s.refresh_ms);
        walls.push_back(s.wall_s);
    }
    const double rate = median(sync_rates);
    const double ceiling = median(ceilings);
    std::printf("sync_all of %d items x %d transactions through the driver, median of %d runs\n", kItems, kPerItem,
                runs);
    std::printf("item syncs via fake Plaid on loopback:        %10.0f transactions/s\n", rate);
    std::printf("same upserts straight to SQLCipher (ceiling): %10.0f transactions/s\n", ceiling);
    std::printf("ratio: %.2f of the ceiling (target >= 0.80)\n", rate / ceiling);
    std::printf("refresh after the item syncs: %.1f ms (target <= 50 ms once the store is indexed)\n",
                median(refreshes));
    std::printf("whole command, invoke to answer: %.2f s\n", median(walls));
    return 0;
}
