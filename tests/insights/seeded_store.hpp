#pragma once
// A real encrypted store on disk with the full schema, and short ways to
// put rows into it. Every helper aborts the test on an SQL failure.

#include <memory>
#include <optional>
#include <string>

#include "db/pool.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

inline constexpr const char* kLocalUser = "00000000-0000-0000-0000-000000000001";

struct StreamSeed {
    std::optional<std::string> merchant_name = "Gym";
    double amount = 50.0;
    std::optional<std::string> next_expected_date;
    std::optional<std::string> frequency = "MONTHLY";
    std::string stream_type = "outflow";
    bool is_active = true;
};

class SeededStore {
public:
    SeededStore();
    // A store of an earlier release: only the first `migration_count` built-in
    // migrations applied; migrate() brings it up to date as an unlock would.
    explicit SeededStore(std::size_t migration_count);
    void migrate();

    db::Pool& pool() { return *pool_; }
    const std::shared_ptr<db::Pool>& shared_pool() const { return pool_; }
    const std::filesystem::path& path() const { return path_; }

    // Returns the account id.
    std::string add_account(const std::string& type, std::optional<double> available,
                            std::optional<double> current = std::nullopt, const std::string& user = kLocalUser);
    void add_transaction(const std::string& date, double amount, std::optional<std::string> category = std::nullopt,
                         std::optional<std::string> llm_category = std::nullopt, bool pending = false);
    void add_stream(const StreamSeed& seed);
    // The seeded local user's creation time, as stored text.
    void set_signup(const std::string& created_at);
    void remove_user();
    // Runs any statement (for rows the helpers do not cover).
    void exec(const std::string& sql, const db::Params& params = {});

    // The account that add_transaction and add_stream attach rows to.
    const std::string& default_account();

private:
    TempDir dir_;
    std::filesystem::path path_;
    std::shared_ptr<db::Pool> pool_;
    std::string default_account_;
};

}  // namespace tavolen::testing
