#pragma once
// The store that a test's driver unlocks, filled before the driver starts:
// the database key is planted in the keyring, the store is created and
// migrated where the driver looks for it, and rows arrive the way linking
// and syncing bring them: an item and its accounts as the token exchange
// stores them, then balances, transactions and recurring streams through
// the core's own item sync against a fake Plaid server.
//
//   DataStore store(data_home / "com.tavolen.app" / "tavolen.db");
//   store.add_item("item-1", "First Bank");
//   auto checking = store.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
//   store.sync("item-1", {FakePlaid::account("acc-1", "Checking", 100.0)}, {txn...}, {}, {});
//   store.close();                 // before the driver opens it
//   ... driver ...
//   store.open();  store.count("SELECT count(*) FROM transactions");
//
// The store itself, its statements and its digest are the shared TestStore.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/test_store.hpp"
#include "sync/item_sync.hpp"

namespace tavolen::testing {

struct AccountSeed {
    std::optional<std::string> plaid_account_id = std::nullopt;
    std::optional<std::string> item_id = std::nullopt;
    std::string name = "Account";
    std::optional<std::string> official_name = std::nullopt;
    std::string type = "depository";
    std::optional<std::string> subtype = "checking";
    std::optional<std::string> mask = std::nullopt;
    std::optional<std::string> institution_name = std::nullopt;
    std::optional<double> current_balance = std::nullopt;
    std::optional<double> available_balance = std::nullopt;
};

class DataStore : public TestStore {
public:
    // Plants the store's key in the keyring, then creates and migrates the store at `path`.
    explicit DataStore(std::filesystem::path path);

    void add_item(const std::string& item_id, std::optional<std::string> institution_name);
    // Returns the account's row id.
    std::string add_account(const AccountSeed& seed);
    // One run of the core's sync of the item against a fake Plaid that
    // answers these accounts (balances), one page of added transactions and
    // these recurring streams.
    sync::SyncResult sync(const std::string& item_id, const nlohmann::json& accounts,
                          const nlohmann::json& transactions, const nlohmann::json& inflow = nlohmann::json::array(),
                          const nlohmann::json& outflow = nlohmann::json::array());
};

// A Plaid transaction of the fake's reply with the fields these tests vary.
nlohmann::json plaid_transaction(const std::string& id, const std::string& account_id, double amount,
                                 const std::string& date, std::optional<std::string> category,
                                 bool pending = false, std::optional<std::string> merchant = std::nullopt);

}  // namespace tavolen::testing
