#pragma once
// The linking and sync commands through the test driver (the shared
// driver-session fixture), with the stateful fake Plaid on loopback.
// Credentials are set through set_plaid_credentials, as a user would.

#include <memory>
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "support/driver_session_fixture.hpp"
#include "support/fakes/fake_plaid_bank.hpp"

namespace tavolen::testing {

class BankSession : public DriverSessionFixture {
protected:
    BankSession() { log_level_ = "info"; }
    void TearDown() override;

    // Driver options: scripted yes to the prompt, the bank's address, more.
    DriverProcess::Options options(std::vector<std::string> more = {}) const;
    // A driver that has unlocked and, unless told otherwise, has Plaid credentials.
    std::unique_ptr<DriverProcess> start(std::vector<std::string> more = {}, bool with_credentials = true);

    // Waits until no command or detached task of the driver runs.
    static void wait_idle(DriverProcess& driver);

    // The store the driver unlocked, opened beside it with the keyring's key (once).
    std::shared_ptr<db::Pool> store();
    std::int64_t count(const std::string& sql);

    // An item of the bank with accounts "{item}-acc-0..n-1" and `transactions` in the first.
    FakePlaidBank::Item bank_item(const std::string& name, int accounts = 2, int transactions = 3);

    FakePlaidBank bank_;
    std::shared_ptr<db::Pool> store_;
};

}  // namespace tavolen::testing
