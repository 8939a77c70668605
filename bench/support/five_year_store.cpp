/*
 * Fills a migrated store with generated history on one connection in one transaction. Accounts go
 * in first, since transactions and streams draw their account ids from them, then transactions,
 * recurring streams and daily balance snapshots. Dates are counted from the given day, and random
 * choices come from one fixed-seed generator.
 */
#include "support/five_year_store.hpp"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "models/local_user.hpp"

namespace tavolen::bench {
namespace {

// Creation and update stamp for every account and transaction row; it does not follow `today`.
constexpr const char* kCreatedAt = "2021-03-01T00:00:00+00:00";

// Returns the new ids in insertion order. Indexes 0 to 7 are depository, 8 and 9 credit, 10 and 11
// investment; account 11 holds 11000.0 current and 9900.0 available.
Result<std::vector<std::string>, db::DbError> seed_accounts(db::Connection& conn) {
    std::vector<std::string> accounts;
    for (int i = 0; i < kFiveYearAccounts; ++i) {
        const char* type = i < 8 ? "depository" : i < 10 ? "credit" : "investment";
        accounts.push_back(new_uuid_v4());
        TRY(conn.execute("INSERT INTO accounts (id, name, type, current_balance, available_balance, created_at, "
                         "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                         accounts.back(), "Account " + std::to_string(i), type, 1000.0 * i, 900.0 * i, kCreatedAt,
                         kCreatedAt));
    }
    return accounts;
}

Result<void, db::DbError> seed_transactions(db::Connection& conn, const std::vector<std::string>& accounts,
                                            date::sys_days today) {
    // The last entry leaves a row uncategorized: both category columns are then NULL and
    // llm_category is OTHER or SHOPPING by the row's parity. Categorized rows get a NULL
    // llm_category.
    const std::vector<std::optional<std::string>> categories = {
        "FOOD_AND_DRINK", "GENERAL_MERCHANDISE", "TRANSPORTATION", "RENT_AND_UTILITIES", "ENTERTAINMENT",
        "TRAVEL",         "MEDICAL",             "PERSONAL_CARE",  "GENERAL_SERVICES",   std::nullopt};
    std::mt19937 random(20260318);
    std::uniform_int_distribution<int> day_back(0, kFiveYearDays - 1);
    std::uniform_int_distribution<size_t> pick_account(0, accounts.size() - 1), pick_category(0, categories.size() - 1);
    std::uniform_real_distribution<double> spend(1.0, 250.0);
    for (int i = 0; i < kFiveYearTransactions; ++i) {
        const std::string date = format_date(date::year_month_day{today - date::days{day_back(random)}});
        // Every fifteenth row is income (6,667 of the 100,000) with amount -2500.0; every
        // ninety-seventh row is pending (1,031 rows).
        const bool income = i % 15 == 0;
        const auto category = income ? std::optional<std::string>("INCOME") : categories[pick_category(random)];
        // Row sizes like Plaid's: a 37-character id, merchant and detailed category.
        TRY(conn.execute("INSERT INTO transactions (id, plaid_transaction_id, account_id, amount, date, name, "
                         "merchant_name, category_primary, category_detailed, pending, created_at, updated_at, "
                         "llm_category) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         new_uuid_v4(), "pl" + new_uuid_v4(), accounts[pick_account(random)],
                         income ? -2500.0 : spend(random), date,
                         "POS PURCHASE MERCHANT " + std::to_string(i % 500) + " CITY ST",
                         "Merchant " + std::to_string(i % 500), category,
                         category ? std::optional<std::string>(*category + "_DETAILED") : std::nullopt, i % 97 == 0,
                         kCreatedAt, kCreatedAt,
                         category ? std::nullopt : std::optional<std::string>(i % 2 ? "OTHER" : "SHOPPING")));
    }
    return {};
}

// Streams go round-robin over the accounts. The next date is today plus (3i mod 45) - 10 days, so
// it falls between 10 days back and 32 days ahead: i = 5 gives +5, and i = 15 wraps to -10. Every
// fourth stream is weekly, every ninth inactive and every fifth an inflow.
Result<void, db::DbError> seed_streams(db::Connection& conn, const std::vector<std::string>& accounts,
                                       date::sys_days today) {
    for (int i = 0; i < kFiveYearStreams; ++i) {
        const std::string next = format_date(date::year_month_day{today + date::days{(i * 3) % 45 - 10}});
        TRY(
            conn.execute("INSERT INTO recurring_transactions (id, plaid_stream_id, account_id, merchant_name, amount, "
                         "frequency, next_expected_date, is_active, created_at, updated_at, stream_type) VALUES (?, "
                         "?, ?, ?, ?, ?, ?, ?, datetime('now'), datetime('now'), ?)",
                         new_uuid_v4(), "stream-" + std::to_string(i),
                         accounts[static_cast<size_t>(i) % accounts.size()], "Merchant " + std::to_string(i), 10.0 + i,
                         i % 4 ? "MONTHLY" : "WEEKLY", next, i % 9 != 0, i % 5 ? "outflow" : "inflow"));
    }
    return {};
}

// One snapshot per day, from today back 1,825 days, each 7 hours into its day. The balance rises
// going back, from 50000.0 today to 51825.0 at the oldest.
Result<void, db::DbError> seed_snapshots(db::Connection& conn, date::sys_days today) {
    const std::string user(LOCAL_USER_ID);
    for (int back = 0; back < kFiveYearDays; ++back) {
        TRY(conn.execute("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES (?, ?, ?, ?)",
                         new_uuid_v4(), user, 50000.0 + back,
                         iso_seconds_z(today - date::days{back} + std::chrono::hours(7))));
    }
    return {};
}

}  // namespace

// A failing seeder returns before the commit, so rows are committed only if all four seeders
// succeed.
Result<void, db::DbError> seed_five_years(db::Pool& pool, date::sys_days today) {
    auto conn = TRY(pool.acquire());
    auto tx = TRY(conn->begin());
    const auto accounts = TRY(seed_accounts(*conn));
    TRY(seed_transactions(*conn, accounts, today));
    TRY(seed_streams(*conn, accounts, today));
    TRY(seed_snapshots(*conn, today));
    TRY(tx.commit());
    return {};
}

}  // namespace tavolen::bench
