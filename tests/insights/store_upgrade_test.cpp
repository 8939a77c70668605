// A store made before the query indexes existed gains them on its next
// migration run and answers every insight and list query exactly as before,
// and the queries that run on every unlock and dashboard load then read
// through an index instead of the whole table.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "db/migrate.hpp"
#include "forecast/forecast.hpp"
#include "networth/networth.hpp"
#include "seeded_store.hpp"
#include "summary/summary_json.hpp"
#include "summary/weekly_summary.hpp"

namespace tavolen {
namespace {

using testing::kLocalUser;
using testing::SeededStore;

// The upgrade test makes its store with this many migrations and checks that the built-in list
// holds exactly two more, the index migrations it then applies.
constexpr std::size_t kIndexMigration = 11;  // position of the first index migration among the built-in ones
// The indexes those migrations create; none may exist before the upgrade and each must exist after
// it.
const char* const kIndexes[] = {"transactions_user_date", "transactions_account_date",
                                "balance_snapshots_user_captured", "accounts_plaid_account_created"};

// The statements of the transaction list and the spending trends, as the
// command layer runs them.
const std::string kPage = "SELECT * FROM transactions WHERE user_id = ?";
// created_at breaks ties between rows of one date, so a page has a single order.
const std::string kPageOrder = " ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?";
// Rows without a primary category fall back to llm_category; only settled rows with a positive
// amount are summed.
const std::string kTrends =
    "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
    "WHERE user_id = ? AND date >= ? AND date <= ? AND amount > 0 AND pending = false GROUP BY "
    "COALESCE(category_primary, llm_category)";

struct Query {
    const char* name;
    std::string sql;
    db::Params params;
};

// Covers offset paging, filtering by account, by date range and by both, and the trends with and
// without ordering; acc-a and acc-b are the accounts fill creates.
std::vector<Query> list_queries() {
    const std::string user = kLocalUser;
    return {
        {"page", kPage + kPageOrder, {user, 100, 0}},
        {"second page", kPage + kPageOrder, {user, 25, 25}},
        {"page of one account", kPage + " AND account_id = ?" + kPageOrder, {user, "acc-b", 100, 0}},
        {"page of a month",
         kPage + " AND date >= ? AND date <= ?" + kPageOrder,
         {user, "2026-02-01", "2026-02-28", 100, 0}},
        {"page of an account's month",
         kPage + " AND account_id = ? AND date >= ? AND date <= ?" + kPageOrder,
         {user, "acc-a", "2026-03-01", "2026-03-31", 100, 0}},
        {"trends, this month", kTrends + " ORDER BY total DESC", {user, "2026-03-01", "2026-03-18"}},
        {"trends, last month", kTrends, {user, "2026-02-01", "2026-02-28"}},
    };
}

using Rows = std::vector<std::vector<db::Value>>;

Rows rows_of(db::Pool& pool, const Query& query) {
    auto rows = pool.fetch_rows(query.sql, query.params);
    if (!rows) throw std::runtime_error(std::string(query.name) + ": " + rows.error().display());
    Rows out;
    for (const auto& row : *rows) {
        std::vector<db::Value> values;
        // Copies each column's value so that rows from two runs compare with ==.
        for (std::size_t i = 0; i < row.size(); ++i) values.push_back(row.at(i));
        out.push_back(std::move(values));
    }
    // Groups of the last-month trends come in no defined order.
    if (query.sql.find("ORDER BY") == std::string::npos) std::sort(out.begin(), out.end(), [](auto& a, auto& b) {
            return std::get<std::string>(a[0]) < std::get<std::string>(b[0]);
        });
    return out;
}

std::string plan_of(db::Pool& pool, const std::string& sql, const db::Params& params) {
    // EXPLAIN QUERY PLAN takes the statement's own bound values; each answered row's detail column
    // is one step of the plan.
    auto rows = pool.fetch_rows("EXPLAIN QUERY PLAN " + sql, params);
    if (!rows) throw std::runtime_error(rows.error().display());
    std::string plan;
    for (const auto& row : *rows) plan += row.text("detail").value() + "\n";
    return plan;
}

// Everything the insights and the lists answer, with the moment of
// generation left out.
struct Answers {
    std::vector<std::string> summaries;
    std::string forecast;
    std::vector<std::string> histories;
    std::vector<Rows> lists;
    bool operator==(const Answers&) const = default;
};

Answers answers_of(db::Pool& pool) {
    Answers answers;
    // Four days, from this week back into the previous year.
    for (const char* day : {"2026-03-18", "2026-03-09", "2026-02-22", "2025-06-01"}) {
        auto summary = summary::generate_weekly_summary(pool, kLocalUser, *parse_date(day));
        if (!summary) throw std::runtime_error(summary.error().display());
        // generated_at holds the moment of generation, which differs between the two runs.
        summary->generated_at.clear();
        answers.summaries.push_back(summary::write_json(*summary));
    }
    auto forecast = forecast::compute_forecast(pool, kLocalUser);
    if (!forecast) throw std::runtime_error(forecast.error().display());
    answers.forecast = forecast::to_json(*forecast).dump();
    // A year, a month, today alone and a negative window, which is empty.
    for (std::int64_t days : {365, 30, 0, -1}) {
        auto history = networth::get_history(pool, kLocalUser, days);
        if (!history) throw std::runtime_error(history.error().display());
        answers.histories.push_back(networth::to_json(*history).dump());
    }
    for (const auto& query : list_queries()) answers.lists.push_back(rows_of(pool, query));
    return answers;
}

// Two accounts, a year of transactions of every kind the queries tell apart
// (pending, money in, with and without categories), streams and daily
// snapshots. Amounts are multiples of 1/4 so that a sum is exact whatever
// order the rows are added in.
void fill(SeededStore& store) {
    // Every insert goes through one connection inside one transaction, committed at the end.
    auto conn = store.pool().acquire().value();
    auto tx = conn->begin().value();
    // Throws with the statement, so a failing insert stops fill and names its cause.
    const auto exec = [&](const std::string& sql, const db::Params& params) {
        if (auto done = conn->execute_with(sql, params); !done)
            throw std::runtime_error(sql + ": " + done.error().display());
    };
    const std::string now = "2026-01-01T00:00:00+00:00";
    for (const char* id : {"acc-a", "acc-b"})
        exec("INSERT INTO accounts (id, name, type, available_balance, created_at, updated_at) VALUES (?, ?, "
                   "'depository', 1500.5, ?, ?)",
                   {std::string(id), std::string(id), now, now});
    const std::vector<std::optional<std::string>> categories = {"FOOD_AND_DRINK", "TRAVEL", "INCOME", std::nullopt,
                                                                "RENT_AND_UTILITIES"};
    const auto first = date::sys_days{date::year{2025} / 3 / 18};
    for (int i = 0; i < 1500; ++i) {
        // Offsets (7i) mod 366 walk the year a week at a time and wrap; 7 and 366 share no factor,
        // so all 366 days come up before any repeats. E.g. i = 1 gives 2025-03-25, and i = 53
        // gives 371 mod 366 = 5, 2025-03-23.
        const auto day = format_date(date::year_month_day{first + date::days{(i * 7) % 366}});
        // Categories cycle with i mod 5; the fourth entry has none, so those rows take an llm
        // category instead.
        const auto& category = categories[static_cast<std::size_t>(i) % categories.size()];
        // Every eleventh row (i = 0, 11, ...) is money in, -(100 + i mod 40); the rest are 0.25(i
        // mod 400) + (i mod 5), e.g. i = 7 gives 1.75 + 2 = 3.75.
        const double amount = i % 11 == 0 ? -(100.0 + i % 40) : 0.25 * (i % 400) + (i % 5);
        // Distinct creation times, so that rows of one date have one order.
        const std::string created = "2026-01-01T00:00:00." + std::to_string(100000 + i) + "+00:00";
        exec("INSERT INTO transactions (id, account_id, amount, date, name, category_primary, llm_category, "
                   "pending, created_at, updated_at) VALUES (?, ?, ?, ?, 'purchase', ?, ?, ?, ?, ?)",
                   {"t" + std::to_string(i), std::string(i % 3 ? "acc-a" : "acc-b"), amount, day, category,
                    category ? std::nullopt : std::optional<std::string>(i % 2 ? "SHOPPING" : "TRAVEL"), i % 13 == 0,
                    created, created});
    }
    // Twelve monthly streams due 2026-03-13 through 2026-03-24, 360 to 371 days after the first
    // date, around the pinned day; those with i divisible by 5 are inactive and those divisible by
    // 4 are inflows.
    for (int i = 0; i < 12; ++i)
        exec(
            "INSERT INTO recurring_transactions (id, account_id, merchant_name, amount, frequency, next_expected_date, "
            "is_active, created_at, updated_at, stream_type) VALUES (?, 'acc-a', ?, ?, 'MONTHLY', ?, ?, "
            "datetime('now'), datetime('now'), ?)",
            {"r" + std::to_string(i), "Stream " + std::to_string(i), 10.0 + i,
             format_date(date::year_month_day{first + date::days{360 + i}}), i % 5 != 0,
             std::string(i % 4 ? "outflow" : "inflow")});
    // One snapshot a day at 07:00 UTC for 400 days back from 2026-03-18, total 1000 + back, so the
    // 365-day history has older rows to leave out.
    for (int back = 0; back < 400; ++back)
        exec("INSERT INTO balance_snapshots (id, user_id, total_balance, captured_at) VALUES (?, ?, ?, ?)",
             {"s" + std::to_string(back), std::string(kLocalUser), 1000.0 + back,
              iso_seconds_z(date::sys_days{date::year{2026} / 3 / 18} - date::days{back} + std::chrono::hours(7))});
    tx.commit().value();
}

TEST(StoreUpgrade, StoreWithoutTheIndexesGainsThemAndAnswersTheSame) {
    // Pinned so that both runs of answers_of see the same today.
    ScopedClock pinned(std::make_shared<FixedClock>(*parse_rfc3339("2026-03-18T12:00:00Z")));
    // Guards kIndexMigration: the built-in list must end exactly two migrations after it.
    ASSERT_EQ(db::embedded_migrations().size(), kIndexMigration + 2);
    // Applies only the first kIndexMigration migrations.
    SeededStore store(kIndexMigration);
    fill(store);
    const Answers before = answers_of(store.pool());
    // fetch_first_row answers a result holding an optional row; an empty optional means no schema
    // entry of that name.
    for (const char* index : kIndexes)
        EXPECT_FALSE(store.pool().fetch_first_row("SELECT name FROM sqlite_schema WHERE name = ?", {index}).value());

    // Runs the remaining migrations, as an unlock would.
    store.migrate();

    // The ledger must hold one row per built-in migration, the newest last.
    auto ledger = store.pool().fetch_rows("SELECT version FROM schema_migrations ORDER BY version").value();
    ASSERT_EQ(ledger.size(), db::embedded_migrations().size());
    EXPECT_EQ(ledger.back().int64("version").value(), db::embedded_migrations().back().version);
    for (const char* index : kIndexes)
        EXPECT_TRUE(store.pool().fetch_first_row("SELECT name FROM sqlite_schema WHERE type = 'index' AND name = ?",
                                                 {index})
                        .value())
            << index;
    const Answers after = answers_of(store.pool());
    EXPECT_EQ(after.summaries, before.summaries);
    EXPECT_EQ(after.forecast, before.forecast);
    EXPECT_EQ(after.histories, before.histories);
    EXPECT_EQ(after.lists, before.lists);
    // Guards against comparing empty answers: the first list page and this week's summary both
    // hold data.
    EXPECT_NE(before.lists.front().size(), 0u);
    EXPECT_NE(before.summaries.front().find("Food & Drink"), std::string::npos) << "the week has spending";
}

// The sums of a week and a month, the list pages and the net-worth window
// each find their rows through an index; none reads the whole table or sorts
// the list afterwards.
TEST(StoreUpgrade, HotQueriesReadThroughAnIndex) {
    // Plans are read from an empty, fully migrated store.
    SeededStore store;
    const std::string user = kLocalUser;
    // Bound in the order the summary statements below take them: start, end, user.
    const db::Params week = {std::string("2026-03-16"), std::string("2026-03-22"), user};
    const struct {
        const char* name;
        std::string sql;
        db::Params params;
        const char* index;
    } cases[] = {
        {"week's net cash flow",
         "SELECT COALESCE(SUM(amount), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND pending = false AND "
         "user_id = ?",
         week, "COVERING INDEX transactions_user_date"},
        {"week's categories",
         "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
         "WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP BY "
         "COALESCE(category_primary, llm_category) ORDER BY total DESC LIMIT 5",
         week, "COVERING INDEX transactions_user_date"},
        {"month's trends",
         kTrends + " ORDER BY total DESC",
         {user, std::string("2026-03-01"), std::string("2026-03-18")},
         "COVERING INDEX transactions_user_date"},
        {"newest page", kPage + kPageOrder, {user, 100, 0}, "INDEX transactions_user_date"},
        {"page of a date range",
         kPage + " AND date >= ? AND date <= ?" + kPageOrder,
         {user, std::string("2026-02-01"), std::string("2026-02-28"), 100, 0},
         "INDEX transactions_user_date"},
        {"page of one account",
         kPage + " AND account_id = ?" + kPageOrder,
         {user, std::string("acc"), 100, 0},
         "INDEX transactions_account_date"},
        {"net-worth window",
         "SELECT date(captured_at) AS date, total_balance FROM balance_snapshots WHERE user_id = ? AND captured_at >= "
         "datetime(?, printf('-%d days', ?)) ORDER BY captured_at ASC",
         {user, std::string("2026-03-18T12:00:00Z"), 365},
         "COVERING INDEX balance_snapshots_user_captured"},
        {"account by bank id",
         "SELECT id FROM accounts WHERE plaid_account_id = ? ORDER BY created_at LIMIT 1",
         {std::string("ACT-1")},
         "INDEX accounts_plaid_account_created"},
        {"balance update by bank id",
         "UPDATE accounts SET current_balance = ?, available_balance = ?, updated_at = ? WHERE plaid_account_id = ?",
         {1.0, 1.0, std::string("2026-03-18T12:00:00Z"), std::string("pa-1")},
         "INDEX accounts_plaid_account_created"},
    };
    for (const auto& c : cases) {
        const std::string plan = plan_of(store.pool(), c.sql, c.params);
        // Each plan must name its index; SQLite words it USING COVERING INDEX when the index alone
        // holds every column the query reads.
        EXPECT_NE(plan.find(std::string("USING ") + c.index), std::string::npos) << c.name << ":\n" << plan;
        // SCAN in a plan means reading a whole table or index from end to end.
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << c.name << ":\n" << plan;
        // The pages, the net-worth window and the bank-id lookup must get their ORDER BY from the
        // index; the grouped sums and the UPDATE are not checked for a sort.
        if (std::string(c.name).find("page") != std::string::npos || std::string(c.name) == "net-worth window" ||
            std::string(c.name) == "account by bank id") {
            // TEMP B-TREE appears when SQLite has to sort or group rows itself after reading them.
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.name << ":\n" << plan;
        }
    }
}

}  // namespace
}  // namespace tavolen
