#pragma once
// What every test of a session through the test driver starts from: a fresh
// data directory per case (data and config homes, and system data folders
// with no desktop entry in them), the keyring of the private bus empty before
// and after the case, driver options pointing at that directory, and the
// store the driver unlocked opened beside it with the keyring's key.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/pool.hpp"
#include "support/driver_process.hpp"
#include "support/installation_defaults.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

// Searches over a driver's log, line by line.
std::vector<std::string> lines_of(const std::string& text);
std::vector<std::string> lines_with(const std::string& log, const std::string& text);
std::size_t occurrences(const std::string& log, const std::string& text);
// The first line holding every one of `texts`, "" when none does.
std::string line_with(const std::string& log, const std::vector<std::string>& texts);

// The `n` column of a query's single row (`SELECT count(*) AS n ...`); -1 when it fails.
std::int64_t count_of(db::Pool& pool, const std::string& sql);

class DriverSessionFixture : public ::testing::Test {
protected:
    using Env = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override;
    void TearDown() override;

    // Options of a driver in this case's directory: `args`, then the device
    // owner's yes to every prompt unless `args` script the prompt themselves,
    // and `env` after the fixture's environment.
    DriverProcess::Options options(std::vector<std::string> args = {}, Env env = {}) const;
    // A driver asked to unlock; the case fails unless it answered true.
    std::unique_ptr<DriverProcess> unlocked(DriverProcess::Options o);

    std::filesystem::path store_dir() const { return data_home_ / "com.tavolen.app"; }
    std::filesystem::path store_path() const { return store_dir() / "tavolen.db"; }
    // The store the driver created, opened with the key it left in the keyring.
    std::shared_ptr<db::Pool> open_with_keyring_key() const;

    // Installation settings with the Plaid credentials kDefaultId and kDefaultSecret, at defaults_.
    void write_installation_defaults() const;
    // Makes the driver an installed copy: a desktop entry of this data home starts it.
    void install_desktop_entry() const;

    // The driver's log level (SPDLOG_LEVEL); empty leaves the driver's own.
    std::string log_level_ = "debug";
    TempDir dir_;
    std::filesystem::path data_home_ = dir_ / "data";
    std::filesystem::path config_home_ = dir_ / "config";
    std::filesystem::path defaults_ = dir_ / "installation.json";
};

}  // namespace tavolen::testing
