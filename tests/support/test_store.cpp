/*
 * Opens an encrypted store through db::create_pool with the desktop default config, then runs some
 * or all embedded migrations on it. Each database call goes through checked, which records a gtest
 * failure and throws on error, so a test stops at the first failing statement. The fresh-store
 * constructor owns a TempDir that holds the file, while the path constructor uses the location it
 * is given. contents() flattens fixed tables into one string for before/after equality.
 */
#include "support/test_store.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"

namespace tavolen::testing {
namespace {

[[noreturn]] void fail_case(const std::string& what) {
    ADD_FAILURE() << what;
    // ADD_FAILURE marks the test failed, then the throw unwinds the caller, and gtest reports it
    // as an exception in the test body.
    throw std::runtime_error(what);
}

template <typename T, typename E>
T checked(Result<T, E> result, std::string_view what) {
    if (!result) fail_case(std::string(what) + ": " + result.error().display());
    return std::move(result).value();
}

// Overload for void results, which have nothing to return.
template <typename E>
void checked(Result<void, E> result, std::string_view what) {
    if (!result) fail_case(std::string(what) + ": " + result.error().display());
}

}  // namespace

std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path, const std::string& key,
                                     const db::PoolOptions& options) {
    // Unlike TestStore, this does not throw on failure but returns nullptr, so callers must check
    // the pointer.
    auto pool = db::create_pool(AppConfig::desktop_default(path.string(), key), options);
    if (!pool) {
        ADD_FAILURE() << "create_pool failed: " << pool.error().display();
        return nullptr;
    }
    return std::move(pool).value();
}

TestStore::TestStore(std::size_t migrations)
    : dir_(std::make_unique<TempDir>()), path_(*dir_ / "tavolen.db"), key_(kTestKey) {
    open();
    migrate_first(migrations);
}

TestStore::TestStore(std::filesystem::path path, std::string key, std::size_t migrations)
    : path_(std::move(path)), key_(std::move(key)) {
    if (!std::filesystem::exists(path_.parent_path())) {
        std::filesystem::create_directories(path_.parent_path());
        // Replacing the folder's permissions with owner_all leaves only the owner able to read,
        // write and enter it. A folder that already exists keeps its permissions.
        std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all);
    }
    open();
    migrate_first(migrations);
}

// pool_ can also be held by others through shared_pool(), so closing it explicitly shuts it before
// dir_ removes the directory.
TestStore::~TestStore() { close(); }

void TestStore::open() {
    // A second open while a pool is held keeps the existing pool.
    if (pool_) return;
    pool_ = checked(db::create_pool(AppConfig::desktop_default(path_.string(), key_)), "create_pool");
}

void TestStore::close() {
    if (!pool_) return;
    pool_->close();
    pool_.reset();
}

void TestStore::migrate() { checked(db::run_migrations(*pool_), "migrations"); }

void TestStore::migrate_first(std::size_t migrations) {
    const auto& all = db::embedded_migrations();
    // Zero runs nothing, so the schema stays as it was found.
    if (migrations == 0) return;
    // For example, with 10 built in, both 10 and kAllMigrations run every pending migration
    // through migrate(), while 11 fails the test.
    if (migrations >= all.size()) {
        if (migrations != kAllMigrations && migrations > all.size())
            fail_case("more migrations asked for than built in");
        return migrate();
    }
    // Otherwise only a prefix runs; for example, migrations 3 passes the first three embedded
    // migrations.
    checked(db::run_migrations(*pool_, {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(migrations)}),
            "migrations");
}

void TestStore::exec(std::string_view sql, const db::Params& params) { checked(pool_->execute_with(sql, params), sql); }

std::int64_t TestStore::count(std::string_view sql, const db::Params& params) {
    auto row = checked(pool_->fetch_first_row(sql, params), sql);
    // No row gives 0; a first column that is not an integer makes std::get throw
    // bad_variant_access.
    return row ? std::get<std::int64_t>(row->at(0)) : 0;
}

std::optional<std::string> TestStore::text(std::string_view sql, const db::Params& params) {
    auto row = checked(pool_->fetch_first_row(sql, params), sql);
    if (!row || !std::holds_alternative<std::string>(row->at(0))) return std::nullopt;
    return std::get<std::string>(row->at(0));
}

models::PlaidItem TestStore::item(const std::string& item_id) {
    return checked(pool_->fetch_one<models::PlaidItem>("SELECT * FROM plaid_items WHERE item_id = ?", item_id),
                   "item " + item_id);
}

std::string TestStore::contents() {
    std::string digest;
    for (const char* table : {"accounts", "transactions", "recurring_transactions", "plaid_items", "alert_log",
                              "balance_snapshots", "weekly_summaries", "kv_store", "users"}) {
        // ORDER BY rowid keeps the digest identical between calls while a table is unchanged.
        auto rows = checked(pool_->fetch_rows(std::string("SELECT * FROM ") + table + " ORDER BY rowid"), table);
        digest += std::string(table) + ":";
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                const auto& v = row.at(i);
                if (auto* s = std::get_if<std::string>(&v)) digest += *s;
                else if (auto* n = std::get_if<std::int64_t>(&v)) digest += std::to_string(*n);
                else if (auto* d = std::get_if<double>(&v)) digest += std::to_string(*d);
                else digest += "NULL";
                // Each value ends in '|', each row in a newline, and each table's section starts
                // with its name and a colon, so an empty table still shows up.
                digest += '|';
            }
            digest += '\n';
        }
    }
    return digest;
}

}  // namespace tavolen::testing
