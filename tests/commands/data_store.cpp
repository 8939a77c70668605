/*
 * Seeds a test database the way linking and syncing would fill it. The constructor plants the key
 * before the base store opens. add_item and add_account insert rows directly, each with a fresh
 * UUID, the current time and the local user. sync runs the core item sync against a fake Plaid
 * primed with one reply per endpoint. plaid_transaction builds the fake's transaction JSON,
 * setting category and merchant or leaving them null.
 */
#include "data_store.hpp"

#include <stdexcept>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "keyring_items.hpp"
#include "models/local_user.hpp"
#include "models/plaid_item.hpp"
#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {
namespace {

// The token is derived from the item id, so "item-1" stores "access-item-1" and tests can predict
// it.
std::string access_token(const std::string& item_id) { return "access-" + item_id; }

// The key goes into the keyring before the store exists, as an unlock leaves them.
std::filesystem::path with_key_planted(std::filesystem::path path) {
    // This runs while the base-class argument is evaluated, so the key is in the keyring before
    // TestStore's constructor creates the store.
    tavolen_lib::testing::keyring_set("db_key", kTestKey);
    return path;
}

}  // namespace

DataStore::DataStore(std::filesystem::path path) : TestStore(with_key_planted(std::move(path)), kTestKey) {}

void DataStore::add_item(const std::string& item_id, std::optional<std::string> institution_name) {
    // One timestamp fills both created_at and updated_at, so a fresh row's two columns are equal.
    const std::string now = now_rfc3339();
    // institution_id is "ins_" plus the item id, institution_name may be null, and status is
    // always 'active'.
    exec("INSERT INTO plaid_items (id, item_id, access_token, institution_id, institution_name, status, created_at, "
         "updated_at, user_id) VALUES (?, ?, ?, ?, ?, 'active', ?, ?, ?)",
         {new_uuid_v4(), item_id, access_token(item_id), "ins_" + item_id, institution_name, now, now,
          LOCAL_USER_ID});
}

std::string DataStore::add_account(const AccountSeed& seed) {
    const std::string id = new_uuid_v4();
    const std::string now = now_rfc3339();
    exec("INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, official_name, type, subtype, mask, "
         "institution_name, current_balance, available_balance, currency_code, user_id, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'USD', ?, ?, ?)",
         {id, seed.plaid_account_id, seed.item_id, seed.name, seed.official_name, seed.type, seed.subtype, seed.mask,
          seed.institution_name, seed.current_balance, seed.available_balance, LOCAL_USER_ID, now, now});
    // The generated UUID is returned, since the row id differs from seed.plaid_account_id.
    return id;
}

sync::SyncResult DataStore::sync(const std::string& item_id, const nlohmann::json& accounts,
                                 const nlohmann::json& transactions, const nlohmann::json& inflow,
                                 const nlohmann::json& outflow) {
    FakePlaid plaid;
    plaid.reply_accounts(accounts);
    // One page flagged with no more to follow, ending on cursor "cursor-item-1" for item "item-1".
    plaid.reply_sync_page(transactions, nlohmann::json::array(), {}, false, "cursor-" + item_id);
    plaid.reply_recurring(inflow, outflow);
    auto synced = sync::sync_item_transactions(pool(), plaid.client(), item(item_id));
    // A failed sync becomes an exception carrying the error's display text, so the test stops at
    // seeding.
    if (!synced) throw std::runtime_error("sync: " + synced.error().display());
    return *synced;
}

nlohmann::json plaid_transaction(const std::string& id, const std::string& account_id, double amount,
                                 const std::string& date, std::optional<std::string> category, bool pending,
                                 std::optional<std::string> merchant) {
    auto t = FakePlaid::transaction(id, account_id, amount, date, "Purchase " + id, pending);
    // Category "FOOD" gives primary "FOOD" and detailed "FOOD_OTHER"; no category gives null.
    t["personal_finance_category"] =
        category ? nlohmann::json{{"primary", *category}, {"detailed", *category + "_OTHER"}} : nlohmann::json(nullptr);
    t["merchant_name"] = merchant ? nlohmann::json(*merchant) : nlohmann::json(nullptr);
    return t;
}

}  // namespace tavolen::testing
