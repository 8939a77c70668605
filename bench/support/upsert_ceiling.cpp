/*
 * Measures the write ceiling in two phases. First, fresh_one_account_store builds and seeds a
 * store through the app's pool and migrations. Then upsert_ceiling closes that pool, reopens the
 * file with a raw SQLCipher handle and steps the sync's prepared upsert once per entry. Only the
 * row loop is timed, and the rate is entries divided by its seconds: 10,000 rows in 2.5 s give
 * 4,000. Any engine error ends the process through die.
 */
#include "support/upsert_ceiling.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "models/local_user.hpp"
#include "support/temp_dir.hpp"
#include "sync/item_sync.hpp"

namespace tavolen::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Fixed key for the benchmark store, used both by the pool that creates it and by the raw
// connection that reopens it.
constexpr const char* kKey = "0badc0de0badc0de0badc0de0badc0de0badc0de0badc0de0badc0de0badc0de";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "upsert ceiling: %s\n", what.c_str());
    std::exit(1);
}


double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// SQLITE_DONE and SQLITE_ROW count as success because stepping the upsert returns one of them, not
// SQLITE_OK.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) die(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

// The account's plaid_item_id refers to the item's item_id 'item-1', not to its row id.
std::shared_ptr<db::Pool> fresh_one_account_store(const std::filesystem::path& path) {
    auto pool = tavolen::db::create_pool(tavolen::AppConfig::desktop_default(path.string(), kKey));
    if (!pool) die(pool.error().display());
    if (auto migrated = tavolen::db::run_migrations(**pool); !migrated) die(migrated.error().display());
    const std::string now = tavolen::now_rfc3339();
    auto item = (*pool)->execute("INSERT INTO plaid_items (id, item_id, access_token, status, created_at, updated_at) "
                                 "VALUES ('row-1', 'item-1', 'access-1', 'active', ?, ?)",
                                 now, now);
    auto account = (*pool)->execute("INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, type, "
                                    "created_at, updated_at) VALUES ('acc-1', 'pa-1', 'item-1', 'Checking', "
                                    "'depository', ?, ?)",
                                    now, now);
    if (!item || !account) die("cannot seed the store");
    return std::move(pool).value();
}

double upsert_ceiling(const std::vector<nlohmann::json>& entries, int page_size) {
    const int total = static_cast<int>(entries.size());
    tavolen::testing::TempDir dir;
    const auto path = dir / "tavolen.db";
    // Closed so that the raw connection below is the only one on the file.
    fresh_one_account_store(path)->close();

    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    const std::string pragmas = std::string("PRAGMA key = '") + kKey + "'; PRAGMA journal_mode = WAL; "
                                "PRAGMA foreign_keys = ON;";
    check(sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr), db, "pragmas");
    sqlite3_stmt* stmt = nullptr;
    const auto upsert = tavolen::sync::transaction_upsert_sql();
    check(sqlite3_prepare_v2(db, upsert.data(), static_cast<int>(upsert.size()), &stmt, nullptr), db, "prepare");

    const auto start = Clock::now();
    std::string timestamp;
    for (int n = 0; n < total; ++n) {
        // The timestamp changes once per page: with page_size 500, at rows 0, 500, 1000 and so on.
        if (n % page_size == 0) timestamp = tavolen::now_rfc3339();
        const auto& t = entries[static_cast<std::size_t>(n)];
        const std::string id = tavolen::new_uuid_v4();
        const std::string txn_id = t["transaction_id"];
        const std::string date = t["date"];
        const std::string name = t["name"];
        const std::string merchant = t["merchant_name"];
        const std::string primary = t["personal_finance_category"]["primary"];
        const std::string detailed = t["personal_finance_category"]["detailed"];
        const auto text = [&](int index, const std::string& value) {
            // SQLITE_TRANSIENT makes the engine copy the text, because some bound strings are
            // temporaries that end before the step.
            check(sqlite3_bind_text(stmt, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT),
                  db, "bind");
        };
        // Parameter numbers 1 to 13 must match the order of the placeholders in
        // transaction_upsert_sql.
        text(1, id);
        text(2, txn_id);
        text(3, "acc-1");
        text(4, std::string(tavolen::LOCAL_USER_ID));
        check(sqlite3_bind_double(stmt, 5, t["amount"].get<double>()), db, "bind");
        text(6, date);
        text(7, name);
        text(8, merchant);
        text(9, primary);
        text(10, detailed);
        check(sqlite3_bind_int64(stmt, 11, t["pending"].get<bool>() ? 1 : 0), db, "bind");
        text(12, timestamp);
        text(13, timestamp);
        // No transaction is open, so each step commits its own row. The reset readies the
        // statement for the next row's bindings.
        check(sqlite3_step(stmt), db, "step");
        check(sqlite3_reset(stmt), db, "reset");
    }
    const double elapsed = seconds_since(start);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return total / elapsed;
}

}  // namespace tavolen::bench
