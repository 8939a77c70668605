/*
 * Helpers for the sync tests that run the driver as a separate process: splitting and searching
 * its log, and a fixture that starts the driver in a temporary directory for each case, pointed at
 * the fake bank, unlocks it and sets Plaid credentials. The fixture then opens the same encrypted
 * store beside the driver, using the key the unlock left in the keyring, so that tests can count
 * rows. The store is opened by the first count and can only be opened after a driver has unlocked.
 * SetUp and TearDown clear the keyring around each case, and TearDown drops the pool before
 * clearing it.
 */
#include "sync/driver_fixture.hpp"

#include <sstream>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "session/keyring_items.hpp"

namespace tavolen::testing {

// getline splits on newlines, so a trailing newline adds no empty line and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts lines, not matches: a line holding the text twice counts once.
std::size_t occurrences(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines_of(log))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// With an empty `texts` the first line matches, because `all` starts true and nothing sets it
// false.
std::string line_with(const std::string& log, const std::vector<std::string>& texts) {
    for (const auto& line : lines_of(log)) {
        bool all = true;
        for (const auto& t : texts) all = all && line.find(t) != std::string::npos;
        if (all) return line;
    }
    return "";
}

void DriverSyncTest::SetUp() {
    tavolen_lib::testing::keyring_clear();
    // XDG_DATA_DIRS in options() points here, so the directory has to exist before a driver
    // starts.
    std::filesystem::create_directories(dir_ / "data-dirs");
}

void DriverSyncTest::TearDown() {
    store_.reset();
    tavolen_lib::testing::keyring_clear();
}

DriverProcess::Options DriverSyncTest::options(std::vector<std::string> more) const {
    DriverProcess::Options o;
    // The caller's arguments come after the fixed ones. The XDG paths keep each case's data and
    // config inside its own temporary directory.
    o.args = {"--auth", "[]", "--plaid-base-url", bank_.base_url()};
    o.args.insert(o.args.end(), more.begin(), more.end());
    o.env = {{"XDG_DATA_HOME", data_home_.string()},
             {"XDG_CONFIG_HOME", config_home_.string()},
             {"XDG_DATA_DIRS", (dir_ / "data-dirs").string()},
             {"NO_COLOR", "1"},
             {"SPDLOG_LEVEL", "info"}};
    return o;
}

std::unique_ptr<DriverProcess> DriverSyncTest::start(std::vector<std::string> more, bool with_credentials) {
    auto driver = std::make_unique<DriverProcess>(options(std::move(more)));
    // Unlocking may take up to 120s. EXPECT rather than ASSERT lets the driver still be returned
    // to the caller when the unlock fails.
    auto unlocked = driver->invoke("unlock_app", Json::object(), 120s);
    EXPECT_EQ(unlocked["ok"], true) << unlocked.dump() << driver->stderr_text();
    if (with_credentials) {
        auto set =
            driver->invoke("set_plaid_credentials",
                           Json{{"clientId", "bank-client-id"}, {"secret", "bank-secret"}, {"environment", "sandbox"}});
        EXPECT_EQ(set["ok"], true) << set.dump();
    }
    return driver;
}

void DriverSyncTest::wait_idle(DriverProcess& driver) {
    auto idle = driver.request(Json{{"query", "idle"}}, 120s);
    ASSERT_EQ(idle["ok"], true) << idle.dump();
}

std::shared_ptr<db::Pool> DriverSyncTest::store() {
    if (store_) return store_;
    auto key = tavolen_lib::testing::keyring_get("db_key");
    EXPECT_TRUE(key);
    // Without db_key nothing is cached, so a later call tries again once a driver has unlocked.
    if (!key) return nullptr;
    auto pool =
        db::create_pool(AppConfig::desktop_default((data_home_ / "com.tavolen.app" / "tavolen.db").string(), *key));
    EXPECT_TRUE(pool) << pool.error().display();
    if (pool) store_ = *pool;
    return store_;
}

namespace {
struct Count {
    std::int64_t n;
    // Reads the column "n", so every query passed to count must name its result AS n.
    static Result<Count, db::DbError> from_row(const db::Row& row) { return Count{TRY(row.int64("n"))}; }
};
}  // namespace

// Answers -1 when the store or the query fails. No row count takes that value, so the caller's
// expectation fails as well.
std::int64_t DriverSyncTest::count(const std::string& sql) {
    auto pool = store();
    if (!pool) return -1;
    auto row = pool->fetch_one<Count>(sql);
    EXPECT_TRUE(row) << row.error().display();
    return row ? row->n : -1;
}

// bank_item("stay", 1, 2) gives one account "stay-acc-0" with balance 100 and two transactions on
// it. Account a has balance 100 + a, and every transaction goes to account 0.
FakePlaidBank::Item DriverSyncTest::bank_item(const std::string& name, int accounts, int transactions) {
    FakePlaidBank::Item item;
    item.public_token = "public-" + name;
    item.access_token = "access-" + name;
    item.item_id = "item-" + name;
    for (int a = 0; a < accounts; ++a)
        item.accounts.push_back(
            FakePlaid::account(name + "-acc-" + std::to_string(a), name + " account " + std::to_string(a), 100.0 + a));
    item.transactions = FakePlaidBank::transactions(name + "-txn-", name + "-acc-0", transactions);
    return item;
}

}  // namespace tavolen::testing
