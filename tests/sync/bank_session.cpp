/*
 * Helpers for driver tests against the fake Plaid bank. options() puts the bank's base URL ahead
 * of any extra arguments. start() launches a driver, unlocks it and, by default, sets Plaid
 * credentials. store() lazily opens the unlocked store beside the driver with the keyring's key,
 * and TearDown drops that pool before the shared fixture's own teardown runs.
 */
#include "sync/bank_session.hpp"

namespace tavolen::testing {

void BankSession::TearDown() {
    // Releasing this reference first means the base teardown runs without the test still holding a
    // pool on the store.
    store_.reset();
    DriverSessionFixture::TearDown();
}

DriverProcess::Options BankSession::options(std::vector<std::string> more) const {
    std::vector<std::string> args{"--plaid-base-url", bank_.base_url()};
    args.insert(args.end(), more.begin(), more.end());
    return DriverSessionFixture::options(std::move(args));
}

std::unique_ptr<DriverProcess> BankSession::start(std::vector<std::string> more, bool with_credentials) {
    auto driver = std::make_unique<DriverProcess>(options(std::move(more)));
    // Unlocking gets up to 120 s. A failed unlock is recorded, but the driver is still returned.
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

void BankSession::wait_idle(DriverProcess& driver) {
    auto idle = driver.request(Json{{"query", "idle"}}, 120s);
    ASSERT_EQ(idle["ok"], true) << idle.dump();
}

std::shared_ptr<db::Pool> BankSession::store() {
    // A successful open is cached. A null result is not cached, so later calls try again.
    if (!store_) store_ = open_with_keyring_key();
    return store_;
}

std::int64_t BankSession::count(const std::string& sql) {
    auto pool = store();
    // -1 marks a store that could not be opened, and no real count can take that value.
    return pool ? count_of(*pool, sql) : -1;
}

FakePlaidBank::Item BankSession::bank_item(const std::string& name, int accounts, int transactions) {
    FakePlaidBank::Item item;
    item.public_token = "public-" + name;
    item.access_token = "access-" + name;
    item.item_id = "item-" + name;
    for (int a = 0; a < accounts; ++a)
        item.accounts.push_back(
            FakePlaid::account(name + "-acc-" + std::to_string(a), name + " account " + std::to_string(a), 100.0 + a));
    // Every transaction goes to the first account; for example, name "a" puts them all on a-acc-0.
    item.transactions = FakePlaidBank::transactions(name + "-txn-", name + "-acc-0", transactions);
    return item;
}

}  // namespace tavolen::testing
