#pragma once
// The linking and sync commands through the test driver: a fresh data
// directory per case, the real Secret Service of the private bus, the real
// encrypted store, and the stateful fake Plaid on loopback. Credentials are
// set through set_plaid_credentials, as a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "support/driver_process.hpp"
#include "support/fakes/fake_plaid_bank.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

// Lines of a driver's log, and searches over them.
std::vector<std::string> lines_of(const std::string& text);
std::size_t occurrences(const std::string& log, const std::string& text);
// The first line holding every one of `texts`, "" when none does.
std::string line_with(const std::string& log, const std::vector<std::string>& texts);

class DriverSyncTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Driver options: scripted yes to the prompt, the bank's address, more.
    DriverProcess::Options options(std::vector<std::string> more = {}) const;
    // A driver that has unlocked and, unless told otherwise, has Plaid credentials.
    std::unique_ptr<DriverProcess> start(std::vector<std::string> more = {}, bool with_credentials = true);

    // Waits until no command or detached task of the driver runs.
    static void wait_idle(DriverProcess& driver);

    // The store the driver unlocked, opened beside it with the keyring's key.
    std::shared_ptr<db::Pool> store();
    std::int64_t count(const std::string& sql);

    // An item of the bank with accounts "{item}-acc-0..n-1" and `transactions` in the first.
    FakePlaidBank::Item bank_item(const std::string& name, int accounts = 2, int transactions = 3);

    TempDir dir_;
    std::filesystem::path data_home_ = dir_ / "data";
    std::filesystem::path config_home_ = dir_ / "config";
    FakePlaidBank bank_;
    std::shared_ptr<db::Pool> store_;
};

}  // namespace tavolen::testing
