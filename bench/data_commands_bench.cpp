// Cost of the ten data commands through the command table, beside the same
// statements run directly on one SQLCipher connection, on a store holding
// five years of history (100,000 transactions, 12 accounts, 40 recurring
// streams, a daily balance snapshot).
//
//   bench/data_commands_bench.sh [rounds]   (default 31; builds this in a release build and runs it)
//
// Each round takes one sample of every command and of its bare statements,
// interleaved, so that a change of the machine's load falls on both alike.
// A command's sample runs from handing the invocation to the table until its
// answer is written as the text the page receives (task start, argument
// decoding, guard, statements, records, JSON). A bare sample prepares, binds
// and steps the same statements on one connection and reads every column of
// every row. Prints the median and the 10th-90th percentile spread of each,
// the ratio, the machine's load, and the targets: every command <= 20 ms and
// <= 1.5 x its bare statements, get_transactions (default page) <= 5 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/data/data_commands.hpp"
#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "config/app_config.hpp"
#include "db/connection.hpp"
#include "db/create_pool.hpp"
#include "db/migrate.hpp"
#include "headless/headless_services.hpp"
#include "lib/app.hpp"
#include "models/local_user.hpp"
#include "support/bench_env.hpp"
#include "support/five_year_store.hpp"

namespace {

using namespace tavolen;
using Clock = std::chrono::steady_clock;
using tavolen_lib::Json;

// The rounds kept for the statistics when no count is given. Two more warm-up rounds always run
// first.
constexpr int kDefaultRounds = 31;
// The store is seeded up to this day and the pinned clock stands at its noon, so every date below
// is measured from 2026-03-18.
const date::sys_days kToday = date::sys_days{date::year{2026} / 3 / 18};
// Noon of kToday as text. It is the reference time of the net-worth window and the generated_at of
// the weekly summary upsert.
const std::string kNow = "2026-03-18T12:00:00Z";
const std::string kUser(LOCAL_USER_ID);

// Turns a failed result into an exception named after the step, which main reports with exit
// status 1. For a non-void result it hands back the value.
template <typename R>
auto must(R result, const char* what) {
    if (!result) throw std::runtime_error(std::string(what) + " failed");
    if constexpr (!std::is_void_v<typename R::value_type>) return std::move(result).value();
}

// One statement and the values bound to its placeholders, in order.
struct Statement {
    std::string sql;
    db::Params params;
};

// One command and the statements it runs, in the order it runs them.
struct Case {
    // The printed name. Several cases may share one command with different arguments.
    const char* label;
    const char* command;
    // The arguments as the page sends them. An empty object takes the command's defaults.
    Json args;
    std::vector<Statement> statements;
    // The median the command must not exceed, in milliseconds.
    double target_ms;
};

std::string date_text(date::sys_days d) { return format_date(date::year_month_day{d}); }

std::vector<Case> cases(const std::string& some_transaction) {
    // With kToday on Wednesday 2026-03-18, this gives the week 2026-03-16 to 2026-03-22 and the
    // previous week 2026-03-09 to 2026-03-15. Below it, 2026-03-25 is a week ahead.
    const std::string monday = date_text(kToday - date::days{2}), sunday = date_text(kToday + date::days{4});
    const std::string previous_monday = date_text(kToday - date::days{9}),
                      previous_sunday = date_text(kToday - date::days{3});
    const std::string week_ahead = date_text(kToday + date::days{7});
    // category_totals and summary_categories bind user_id in different places, so their parameters
    // are given in different orders.
    const std::string category_totals =
        "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
        "WHERE user_id = ? AND date >= ? AND date <= ? AND amount > 0 AND pending = false GROUP BY "
        "COALESCE(category_primary, llm_category)";
    const std::string summary_categories =
        "SELECT COALESCE(category_primary, llm_category) as category_primary, SUM(amount) as total FROM transactions "
        "WHERE date >= ? AND date <= ? AND amount > 0 AND pending = false AND user_id = ? GROUP BY "
        "COALESCE(category_primary, llm_category) ORDER BY total DESC";
    const std::string net_cash_flow =
        "SELECT COALESCE(SUM(amount), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND pending = false AND "
        "user_id = ?";
    const std::string depository_cash =
        "SELECT COALESCE(SUM(COALESCE(available_balance, current_balance)), 0.0) FROM accounts WHERE user_id = ? AND "
        "type = 'depository'";
    // Each case pairs a command with its bare statements. The default transactions page binds
    // limit 100 and offset 0, and run replaces the account case's placeholder id with a real
    // account. The forecast sums outflows due by 2026-03-31. The weekly summary ends with an
    // upsert on (user_id, period_start), so every round rewrites the same row instead of adding
    // one.
    return {
        {"get_accounts", "get_accounts", Json::object(),
         {{"SELECT * FROM accounts WHERE user_id = ? ORDER BY institution_name, name", {kUser}}}, 20},
        {"get_transactions (default page)", "get_transactions", Json::object(),
         {{"SELECT * FROM transactions WHERE user_id = ? ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?",
           {kUser, 100, 0}}},
         5},
        {"get_transactions (account, March, 500)", "get_transactions",
         Json{{"accountId", "bench-account-1"}, {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"limit", 500}},
         {{"SELECT * FROM transactions WHERE user_id = ? AND account_id = ? AND date >= ? AND date <= ? ORDER BY date "
           "DESC, created_at DESC LIMIT ? OFFSET ?",
           {kUser, "bench-account-1", "2026-03-01", "2026-03-31", 500, 0}}},
         20},
        {"get_transaction", "get_transaction", Json{{"id", some_transaction}},
         {{"SELECT * FROM transactions WHERE id = ? AND user_id = ?", {some_transaction, kUser}}}, 20},
        {"get_weekly_summary", "get_weekly_summary", Json::object(),
         {{net_cash_flow, {monday, sunday, kUser}},
          {net_cash_flow, {previous_monday, previous_sunday, kUser}},
          {"SELECT COALESCE(ABS(SUM(amount)), 0.0) FROM transactions WHERE date >= ? AND date <= ? AND amount < 0 AND "
           "pending = false AND user_id = ?",
           {monday, sunday, kUser}},
          {summary_categories + " LIMIT 5", {monday, sunday, kUser}},
          {summary_categories, {previous_monday, previous_sunday, kUser}},
          {"SELECT merchant_name, amount, next_expected_date, frequency FROM recurring_transactions WHERE stream_type "
           "= 'outflow' AND is_active = 1 AND next_expected_date >= ? AND next_expected_date <= ? AND user_id = ? "
           "ORDER BY next_expected_date ASC",
           {date_text(kToday), week_ahead, kUser}},
          {"SELECT COALESCE(SUM(ABS(amount)), 0.0) FROM recurring_transactions WHERE stream_type = 'outflow' AND "
           "is_active = 1 AND user_id = ?",
           {kUser}},
          {depository_cash, {kUser}},
          {"SELECT created_at FROM users WHERE id = ?", {kUser}},
          {"INSERT INTO weekly_summaries (id, user_id, period_start, period_end, net_cash_flow, total_inflow, "
           "total_outflow, status, top_categories, notification_text, generated_at) VALUES ('bench', ?, ?, ?, 0, 0, "
           "0, 'fine', '[]', '', ?) ON CONFLICT(user_id, period_start) DO UPDATE SET period_end = "
           "excluded.period_end, net_cash_flow = excluded.net_cash_flow, total_inflow = excluded.total_inflow, "
           "total_outflow = excluded.total_outflow, status = excluded.status, top_categories = "
           "excluded.top_categories, notification_text = excluded.notification_text, generated_at = "
           "excluded.generated_at",
           {kUser, monday, sunday, kNow}}},
         20},
        {"get_forecast", "get_forecast", Json::object(),
         {{depository_cash, {kUser}},
          {"SELECT COALESCE(SUM(ABS(amount)), 0.0) FROM recurring_transactions WHERE user_id = ? AND stream_type = "
           "'outflow' AND is_active = 1 AND next_expected_date <= ?",
           {kUser, "2026-03-31"}}},
         20},
        {"get_networth_history (365)", "get_networth_history", Json{{"days", 365}},
         {{"SELECT date(captured_at) AS date, total_balance FROM balance_snapshots WHERE user_id = ? AND captured_at "
           ">= datetime(?, printf('-%d days', ?)) ORDER BY captured_at ASC",
           {kUser, kNow, 365}}},
         20},
        {"get_summary_history", "get_summary_history", Json::object(),
         {{"SELECT id, user_id, period_start, period_end, net_cash_flow, total_inflow, total_outflow, status, "
           "top_categories, notification_text, generated_at FROM weekly_summaries WHERE user_id = ? ORDER BY "
           "generated_at DESC LIMIT ?",
           {kUser, 12}}},
         20},
        {"get_trends", "get_trends", Json::object(),
         {{category_totals + " ORDER BY total DESC", {kUser, "2026-03-01", date_text(kToday)}},
          {category_totals, {kUser, "2026-02-01", "2026-02-28"}}},
         20},
        {"get_alerts", "get_alerts", Json::object(),
         {{"SELECT a.id, a.alert_type, a.transaction_id, a.fired_at, t.merchant_name, t.amount FROM alert_log a LEFT "
           "JOIN transactions t ON t.id = a.transaction_id WHERE a.user_id = ? ORDER BY a.fired_at DESC LIMIT 20",
           {kUser}}},
         20},
        {"get_recurring", "get_recurring", Json::object(),
         {{"SELECT * FROM recurring_transactions WHERE user_id = ? ORDER BY next_expected_date ASC NULLS LAST",
           {kUser}}},
         20},
    };
}

// Elapsed time on the steady clock, in fractional milliseconds.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The invocation as the bridge makes it, ending when the page's text exists.
double through_the_table(tavolen_lib::App& app, const Case& c) {
    // The promise carries the answer across threads, since the responder may be called from the
    // runtime rather than from here. get blocks until the answer is set.
    std::promise<std::string> answered;
    auto text = answered.get_future();
    const auto start = Clock::now();
    // A compact dump that replaces invalid UTF-8 instead of throwing, so the timing ends at the
    // text the page would receive. An error becomes text with a prefix that is checked below.
    tavolen_lib::Responder responder([&answered](tavolen_lib::Answer answer) {
        answered.set_value(answer ? answer->dump(-1, ' ', false, Json::error_handler_t::replace)
                                  : "error: " + answer.error());
    });
    app.commands().dispatch(app, c.command, c.args, responder);
    const std::string written = text.get();
    const double ms = ms_since(start);
    // An error answer ends the whole run instead of timing a failure.
    if (written.starts_with("error: ")) throw std::runtime_error(std::string(c.command) + ": " + written);
    return ms;
}

double bare(db::Connection& conn, const Case& c) {
    const auto start = Clock::now();
    for (const auto& s : c.statements) {
        auto rows = must(conn.fetch_rows(s.sql, s.params), c.label);
        std::size_t cells = 0;
        for (const auto& row : rows) cells += row.size();
        // The count can never equal the largest size_t. The test only makes the summed cells count
        // as used, so reading every row stays in the timed part.
        if (cells == static_cast<std::size_t>(-1)) std::abort();
    }
    return ms_since(start);
}

struct Spread {
    double median, p10, p90;
};

Spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, at(0.1), at(0.9)};
}

// How the store runs each statement: a SCAN of transactions and a TEMP
// B-TREE for the ORDER BY are what an index would take away.
void print_plans(db::Connection& conn, const std::vector<Case>& all) {
    for (const auto& c : all) {
        std::printf("plan of %s:\n", c.label);
        for (const auto& s : c.statements) {
            // Prefixes each statement with EXPLAIN QUERY PLAN and joins the detail column of its
            // rows with semicolons, writing ? where a row has none.
            auto rows = must(conn.fetch_rows("EXPLAIN QUERY PLAN " + s.sql, s.params), "explain");
            std::string steps;
            for (const auto& row : rows) {
                auto detail = row.text("detail");
                steps += (steps.empty() ? "" : "; ") + (detail ? *detail : std::string("?"));
            }
            std::printf("  %s\n", steps.c_str());
        }
    }
}

int run(int rounds) {
    // The commands' "today" is the store's last day of history.
    ScopedClock pinned(std::make_shared<FixedClock>(kToday + std::chrono::hours(12)));
    bench::ScratchDir temp;
    const std::string path = (temp.path() / "tavolen.db").string();
    const std::string key = "data-bench-key";
    auto pool = must(db::create_pool(AppConfig::desktop_default(path, key)), "create_pool");
    must(db::run_migrations(*pool), "migrations");
    must(bench::seed_five_years(*pool, kToday), "seed");
    // The newest transaction supplies the id for get_transaction and the account for the
    // account-filtered case.
    auto first =
        must(pool->fetch_first_row("SELECT id, account_id FROM transactions ORDER BY date DESC LIMIT 1"), "pick");
    const std::string some_transaction = std::get<std::string>(first->at(0));
    const std::string some_account = std::get<std::string>(first->at(1));

    // Headless platform services are used, and only the data commands are registered on this App.
    auto made = tavolen_lib::platform::make_headless_services();
    auto made_app = must(tavolen_lib::App::create(std::move(made.services), std::nullopt), "app");
    tavolen_lib::App& app = *made_app;
    tavolen_lib::commands::data::register_data_commands(app);
    {
        // Under the state lock, the pool is set and the store marked unlocked, which lets the
        // commands' guard pass.
        auto state = must(app.state().lock(), "state");
        state->db_pool = pool;
        state->unlocked = true;
    }
    // The pool serves the commands. The bare side gets its own connection to the same file with
    // the same key, opened after seeding.
    auto conn = must(db::Connection::open({.path = path, .key = key}), "open connection");

    auto all = cases(some_transaction);
    // Cases with an accountId get the real account in both the arguments and the second bound
    // parameter, which is account_id in their statement.
    for (auto& c : all) {
        if (c.args.contains("accountId")) {
            c.args["accountId"] = some_account;
            c.statements[0].params[1] = some_account;
        }
    }
    std::vector<std::vector<double>> command_ms(all.size()), bare_ms(all.size());
    // Rounds -2 and -1 run every case, but their samples are dropped. Each case then takes one
    // table sample and one bare sample back to back.
    for (int round = -2; round < rounds; ++round) {  // two rounds of warm-up
        for (std::size_t i = 0; i < all.size(); ++i) {
            const double a = through_the_table(app, all[i]);
            const double b = bare(*conn, all[i]);
            if (round < 0) continue;
            command_ms[i].push_back(a);
            bare_ms[i].push_back(b);
        }
    }
    // Waits for any work the commands left on the runtime before printing and closing the pool.
    app.runtime().wait_idle();

    std::printf("data commands on the five-year store: %d rounds, load average %s\n", rounds,
                bench::load_average().c_str());
    std::printf("%-40s %22s %22s %7s  %s\n", "command", "table ms (p10-p90)", "bare ms (p10-p90)", "ratio", "targets");
    bool all_met = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Spread t = spread_of(command_ms[i]);
        const Spread b = spread_of(bare_ms[i]);
        // The ratio compares medians. A case meets its targets when the table median is within
        // target_ms and at most 1.5 times the bare median.
        const double ratio = t.median / b.median;
        const bool time_ok = t.median <= all[i].target_ms;
        const bool ratio_ok = ratio <= 1.5;
        all_met = all_met && time_ok && ratio_ok;
        std::printf("%-40s %8.3f (%5.3f-%6.3f) %8.3f (%5.3f-%6.3f) %7.2f  <=%.0f ms %s, <=1.5x %s\n", all[i].label,
                    t.median, t.p10, t.p90, b.median, b.p10, b.p90, ratio, all[i].target_ms,
                    time_ok ? "met" : "MISSED", ratio_ok ? "met" : "MISSED");
    }
    std::printf("all targets %s\n", all_met ? "met" : "not met");
    print_plans(*conn, all);
    std::printf("load average after: %s\n", bench::load_average().c_str());
    // The exit status is 0 whether or not the targets were met; the printed lines carry the
    // verdict.
    pool->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // A missing count falls back to 31. A count that atoi reads as zero or negative, or cannot
        // read, becomes 1.
        const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
        return run(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "data_commands_bench: %s\n", e.what());
        return 1;
    }
}
