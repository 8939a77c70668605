#pragma once
// A real encrypted store on disk with the full schema (the shared TestStore),
// and short ways to put the rows the insights read into it.

#include <optional>
#include <string>

#include "models/local_user.hpp"
#include "support/test_store.hpp"

namespace tavolen::testing {

// The local user's id as the insights' queries take it.
inline const std::string kLocalUser{LOCAL_USER_ID};

struct StreamSeed {
    std::optional<std::string> merchant_name = "Gym";
    double amount = 50.0;
    std::optional<std::string> next_expected_date;
    std::optional<std::string> frequency = "MONTHLY";
    std::string stream_type = "outflow";
    bool is_active = true;
};

class SeededStore : public TestStore {
public:
    SeededStore() = default;
    // A store of an earlier release: only the first `migration_count` built-in
    // migrations applied; migrate() brings it up to date as an unlock would.
    explicit SeededStore(std::size_t migration_count) : TestStore(migration_count) {}

    // Returns the account id.
    std::string add_account(const std::string& type, std::optional<double> available,
                            std::optional<double> current = std::nullopt,
                            const std::string& user = kLocalUser, const std::string& source = "plaid");
    void add_transaction(const std::string& date, double amount, std::optional<std::string> category = std::nullopt,
                         std::optional<std::string> llm_category = std::nullopt, bool pending = false);
    void add_stream(const StreamSeed& seed);
    // The seeded local user's creation time, as stored text.
    void set_signup(const std::string& created_at);
    void remove_user();

    // The account that add_transaction and add_stream attach rows to.
    const std::string& default_account();

private:
    std::string default_account_;
};

}  // namespace tavolen::testing
