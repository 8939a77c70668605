#include "data_store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "keyring_items.hpp"
#include "models/local_user.hpp"
#include "models/plaid_item.hpp"
#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {
namespace {

template <typename T>
T checked(Result<T, db::DbError> result, const std::string& what) {
    if (!result) throw std::runtime_error(what + ": " + result.error().display());
    return std::move(result).value();
}

std::string access_token(const std::string& item_id) { return "access-" + item_id; }

}  // namespace

DataStore::DataStore(std::filesystem::path path) : path_(std::move(path)) {
    tavolen_lib::testing::keyring_set("db_key", kStoreKey);
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all);
    open();
    auto migrated = db::run_migrations(*pool_);
    if (!migrated) throw std::runtime_error("migrations failed");
}

DataStore::~DataStore() { close(); }

void DataStore::open() {
    if (pool_) return;
    auto pool = db::create_pool(AppConfig::desktop_default(path_.string(), kStoreKey));
    if (!pool) throw std::runtime_error("create_pool: " + pool.error().display());
    pool_ = std::move(pool).value();
}

void DataStore::close() {
    if (!pool_) return;
    pool_->close();
    pool_.reset();
}

void DataStore::exec(const std::string& sql, const db::Params& params) {
    checked(pool_->execute_with(sql, params), sql);
}

std::int64_t DataStore::count(const std::string& sql, const db::Params& params) {
    auto row = checked(pool_->fetch_first_row(sql, params), sql);
    return row ? std::get<std::int64_t>(row->at(0)) : 0;
}

std::string DataStore::contents() {
    std::string digest;
    for (const char* table : {"accounts", "transactions", "recurring_transactions", "plaid_items", "alert_log",
                              "balance_snapshots", "weekly_summaries", "kv_store", "users"}) {
        auto rows = checked(pool_->fetch_rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid"), table);
        digest += std::string(table) + ":";
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const auto& v = row.at(i);
                if (auto* s = std::get_if<std::string>(&v)) digest += *s;
                else if (auto* n = std::get_if<std::int64_t>(&v)) digest += std::to_string(*n);
                else if (auto* d = std::get_if<double>(&v)) digest += std::to_string(*d);
                else digest += "NULL";
                digest += '|';
            }
            digest += '\n';
        }
    }
    return digest;
}

void DataStore::add_item(const std::string& item_id, std::optional<std::string> institution_name) {
    const std::string now = now_rfc3339();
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
    return id;
}

sync::SyncResult DataStore::sync(const std::string& item_id, const nlohmann::json& accounts,
                                 const nlohmann::json& transactions, const nlohmann::json& inflow,
                                 const nlohmann::json& outflow) {
    FakePlaid plaid;
    plaid.reply_accounts(accounts);
    plaid.reply_sync_page(transactions, nlohmann::json::array(), {}, false, "cursor-" + item_id);
    plaid.reply_recurring(inflow, outflow);
    auto item = checked(pool_->fetch_one<models::PlaidItem>("SELECT * FROM plaid_items WHERE item_id = ?", item_id),
                        "item " + item_id);
    auto synced = sync::sync_item_transactions(*pool_, plaid.client(), item);
    if (!synced) throw std::runtime_error("sync: " + synced.error().display());
    return *synced;
}

nlohmann::json plaid_transaction(const std::string& id, const std::string& account_id, double amount,
                                 const std::string& date, std::optional<std::string> category, bool pending,
                                 std::optional<std::string> merchant) {
    auto t = FakePlaid::transaction(id, account_id, amount, date, "Purchase " + id, pending);
    t["personal_finance_category"] =
        category ? nlohmann::json{{"primary", *category}, {"detailed", *category + "_OTHER"}} : nlohmann::json(nullptr);
    t["merchant_name"] = merchant ? nlohmann::json(*merchant) : nlohmann::json(nullptr);
    return t;
}

}  // namespace tavolen::testing
