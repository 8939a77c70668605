#pragma once
// The store the tests fill and read: a real encrypted SQLCipher file on disk,
// created and migrated the way an unlock leaves it, or opened where a driver
// left one. Any failing statement fails the test and throws, so a case stops
// at the first bad row instead of asserting on a half-filled store.
//
//   TestStore store;                                     // fresh, in a directory of its own
//   TestStore at(store_dir / "tavolen.db", key);         // where a driver looks for it
//   store.exec("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?)", {"k", "v", now});
//   store.count("SELECT count(*) FROM kv_store");
//
// The areas' own rows (items, accounts, transactions as each area's tests
// need them) are thin classes over this one.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "models/plaid_item.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {

inline constexpr const char* kTestKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Fails the test (and answers nullptr) when the pool cannot be created.
std::shared_ptr<db::Pool> open_store(const std::filesystem::path& path, const std::string& key = kTestKey,
                                     const db::PoolOptions& options = {});

class TestStore {
public:
    static constexpr std::size_t kAllMigrations = std::numeric_limits<std::size_t>::max();

    // A fresh store in a directory of its own, with the first `migrations`
    // built-in migrations (fewer than all: a store of an earlier release).
    explicit TestStore(std::size_t migrations = kAllMigrations);
    // The store at `path`, its folder made private when this creates it;
    // `migrations` 0 leaves the schema as it was found.
    TestStore(std::filesystem::path path, std::string key, std::size_t migrations = kAllMigrations);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    db::Pool& pool() { return *pool_; }
    const std::shared_ptr<db::Pool>& shared_pool() const { return pool_; }
    const std::filesystem::path& path() const { return path_; }

    // Closing lets another process (a driver) find the store as this left it.
    void open();
    void close();
    // Every built-in migration not applied yet, as an unlock runs them.
    void migrate();

    void exec(std::string_view sql, const db::Params& params = {});
    // The first column of the first row as a number; 0 without a row.
    std::int64_t count(std::string_view sql, const db::Params& params = {});
    // The first column of the first row; nullopt for NULL or no row.
    std::optional<std::string> text(std::string_view sql, const db::Params& params = {});
    models::PlaidItem item(const std::string& item_id);
    // A digest of every user table's rows, to show that nothing was written.
    std::string contents();

private:
    void migrate_first(std::size_t migrations);

    std::unique_ptr<TempDir> dir_;
    std::filesystem::path path_;
    std::string key_;
    std::shared_ptr<db::Pool> pool_;
};

}  // namespace tavolen::testing
