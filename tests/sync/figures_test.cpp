// The dashboard's figures from replies shaped as the two services publish
// them: Plaid's account and recurring-stream examples (balances with both
// currency fields, credit and loan accounts that report what is owed as a
// positive current balance, streams with their frequency) and SimpleFIN's
// accounts with signed balances, linked and synced through the test driver
// on a real store and keyring.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/keyring_items.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

// Reply bodies as the fake bank keeps them; Json (ordered) is the driver's.
using PlaidJson = nlohmann::json;

// Tolerance for EXPECT_NEAR, since the sums mix fractional figures such as 23,631.9805 and 100.23.
constexpr double kEpsilon = 1e-6;
constexpr const char* kExampleAccount = "plaid-checking";  // the account the example streams belong to

// An empty optional becomes JSON null, so the field is still sent, as null, rather than left out.
PlaidJson nullable(std::optional<double> value) { return value ? PlaidJson(*value) : PlaidJson(nullptr); }
PlaidJson nullable(std::optional<std::string> value) {
    return value ? PlaidJson(*value) : PlaidJson(nullptr);
}

// One account of an /accounts/get reply, every balance field present as Plaid sends it.
PlaidJson plaid_account(const std::string& id, const std::string& name, const std::string& type,
                   const std::string& subtype, std::optional<double> current, std::optional<double> available,
                   std::optional<std::string> iso = "USD", std::optional<std::string> unofficial = std::nullopt) {
    // limit and official_name are always null and mask is always "0000"; a later test finds the
    // synced rows by that mask.
    return PlaidJson{{"account_id", id},
                {"balances",
                 {{"available", nullable(available)},
                  {"current", nullable(current)},
                  {"iso_currency_code", nullable(iso)},
                  {"limit", nullptr},
                  {"unofficial_currency_code", nullable(unofficial)}}},
                {"mask", "0000"},
                {"name", name},
                {"official_name", nullptr},
                {"subtype", subtype},
                {"type", type}};
}

// One stream of a /transactions/recurring/get reply, as Plaid's example writes it.
PlaidJson plaid_stream(const std::string& id, const std::string& merchant, double amount,
                  std::optional<std::string> frequency, const std::string& next_date,
                  const std::string& status = "MATURE") {
    // One money object serves as both the average and the last amount.
    const PlaidJson money = {{"amount", amount}, {"iso_currency_code", "USD"}, {"unofficial_currency_code", nullptr}};
    // Every stream names kExampleAccount, so it belongs to an item linked with example_accounts().
    // is_active is false only for TOMBSTONED.
    return PlaidJson{{"account_id", kExampleAccount},
                {"stream_id", id},
                {"category", nullptr},
                {"category_id", nullptr},
                {"description", merchant + " Payment"},
                {"merchant_name", merchant},
                {"personal_finance_category",
                 {{"primary", "GENERAL_SERVICES"}, {"detailed", "GENERAL_SERVICES_OTHER"}, {"confidence_level", "HIGH"}}},
                {"first_date", "2022-01-23"},
                {"last_date", "2023-01-22"},
                {"predicted_next_date", next_date},
                {"frequency", nullable(frequency)},
                {"transaction_ids", PlaidJson::array({id + "-t1", id + "-t2"})},
                {"average_amount", money},
                {"last_amount", money},
                {"is_active", status != "TOMBSTONED"},
                {"status", status},
                {"is_user_modified", false}};
}

// Plaid's example item: a checking account with 110 current and 100
// available, a 401k with no available figure and a student loan of 65,262.
PlaidJson example_accounts() {
    // These three alone give a net worth of 110 + 23,631.9805 − 65,262 = −41,520.0195, with the
    // loan subtracted. Checking's available 100 is the figure the forecast test subtracts bills
    // from.
    return PlaidJson::array({plaid_account(kExampleAccount, "Plaid Checking", "depository", "checking", 110, 100),
                        plaid_account("plaid-401k", "Plaid 401k", "investment", "401k", 23631.9805, std::nullopt),
                        plaid_account("plaid-student", "Plaid Student Loan", "loan", "student", 65262, std::nullopt)});
}

class Figures : public BankSession {
protected:
    // Adds an item to the bank and links it, waiting for its first sync.
    void link(DriverProcess& driver, const std::string& name, PlaidJson accounts,
              PlaidJson outflow = PlaidJson::array()) {
        // The tokens and item id follow the "public-", "access-" and "item-" naming that
        // exchange_public_token is called with below.
        FakePlaidBank::Item item;
        item.public_token = "public-" + name;
        item.access_token = "access-" + name;
        item.item_id = "item-" + name;
        item.accounts = std::move(accounts);
        item.outflow_streams = std::move(outflow);
        bank_.add_item(item);
        // The institution name "Bank " + name is what the accounts rows are later checked for.
        auto linked = driver.invoke("exchange_public_token", Json{{"publicToken", "public-" + name},
                                                                  {"institutionId", "ins_" + name},
                                                                  {"institutionName", "Bank " + name}});
        ASSERT_EQ(linked["ok"], true) << linked.dump();
        // The first sync after the link finishes before the caller reads any figure.
        wait_idle(driver);
    }

    // A failed assertion here ends only this helper; the test goes on with the failure recorded.
    static void sync_all(DriverProcess& driver) {
        auto synced = driver.invoke("sync_all");
        ASSERT_EQ(synced["ok"], true) << synced.dump();
        ASSERT_EQ(synced["value"]["failed"], 0) << synced.dump();
    }

    // Today's snapshot, which the refresh after sync_all wrote.
    static double net_worth(DriverProcess& driver) {
        // days 0 asks for today's snapshot alone, hence exactly one entry.
        auto history = driver.invoke("get_networth_history", Json{{"days", 0}});
        EXPECT_EQ(history["ok"], true) << history.dump();
        EXPECT_EQ(history["value"].size(), 1u) << history.dump();
        // Answers NaN when nothing came back, so the caller's EXPECT_NEAR fails instead of passing
        // on a default.
        return history["value"].empty() ? std::nan("") : history["value"].back()["total_balance"].get<double>();
    }
};

TEST_F(Figures, NetWorthIsWhatIsOwnedLessWhatIsOwed) {
    FakeSimplefin bridge;
    // The SimpleFIN setup token goes into the keyring before the driver starts, and the driver is
    // given the fake bridge's address.
    tavolen_lib::testing::keyring_set("simplefin_token", bridge.setup_token());
    auto driver = start({"--simplefin-base-url", bridge.server().base_url()});

    // Each step adds accounts and states the net worth after it.
    struct Step {
        const char* what;
        std::function<void()> add;
        double net_worth;
    };
    // The steps are cumulative: each one adds accounts and keeps the earlier ones, so each net
    // worth builds on the last. The card's 410 is subtracted. The unused card's 2,000 and the
    // credit line's 1,590 available change nothing, while the checking account with no current
    // balance adds its 50 available. The EUR savings adds its current 1,000, not its available
    // 900. SimpleFIN adds the balance 100.23, not the available 75.23. The total comes to
    // −41,189.2895.
    const std::vector<Step> steps = {
        {"Plaid's example item: 110 in checking, 23,631.98 in a 401k, 65,262 owed on a student loan",
         [&] { link(*driver, "example", example_accounts()); }, 110 + 23631.9805 - 65262},
        {"Plaid's credit card: 410 owed, no available figure",
         [&] {
             link(*driver, "card",
                  PlaidJson::array({plaid_account("plaid-card", "Plaid Credit Card", "credit", "credit card", 410,
                                             std::nullopt)}));
         },
         110 + 23631.9805 - 65262 - 410},
        {"a card and a credit line that report only their unused credit, which is neither owned nor owed",
         [&] {
             link(*driver, "unused",
                  PlaidJson::array({plaid_account("plaid-card-2", "Unused Card", "credit", "credit card", 0, 2000),
                               plaid_account("plaid-line", "Credit Line", "loan", "line of credit", std::nullopt,
                                             1590)}));
         },
         110 + 23631.9805 - 65262 - 410},
        {"a checking account without a current balance counts its available one",
         [&] {
             link(*driver, "available",
                  PlaidJson::array({plaid_account("plaid-avail", "Only Available", "depository", "checking",
                                             std::nullopt, 50)}));
         },
         110 + 23631.9805 - 65262 - 410 + 50},
        {"balances in other currencies are added as they are, unconverted",
         [&] {
             link(*driver, "abroad",
                  PlaidJson::array({plaid_account("plaid-eur", "Compte", "depository", "savings", 1000, 900, "EUR"),
                               plaid_account("plaid-btc", "Wallet", "investment", "crypto exchange", 0.5,
                                             std::nullopt, std::nullopt, "BTC")}));
         },
         110 + 23631.9805 - 65262 - 410 + 50 + 1000 + 0.5},
        {"SimpleFIN's balances carry their own sign: a savings account and a card that owes 410",
         [&] {
             // These accounts reach the store through sync_simplefin rather than Plaid, and the
             // sync_all that follows must still report no failure.
             bridge.set_accounts_body(R"({"errors":[],"accounts":[
                 {"org":{"domain":"mybank.com","sfin-url":"https://sfin.mybank.com"},"id":"2930002",
                  "name":"Savings","currency":"USD","balance":"100.23","available-balance":"75.23",
                  "balance-date":978366153,"transactions":[{"id":"12394832938403","posted":793090572,
                  "amount":"-33293.43","description":"Uncle Frank's Bait Shop"}]},
                 {"org":{"domain":"mybank.com","sfin-url":"https://sfin.mybank.com"},"id":"2930003",
                  "name":"Visa","currency":"USD","balance":"-410.00","balance-date":978366153,
                  "transactions":[]}]})");
             auto synced = driver->invoke("sync_simplefin");
             ASSERT_EQ(synced["ok"], true) << synced.dump();
         },
         110 + 23631.9805 - 65262 - 410 + 50 + 1000 + 0.5 + 100.23 - 410},
    };
    // SCOPED_TRACE tags any failure with the step's text. sync_all runs after each addition so
    // that today's snapshot includes it.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.add();
        sync_all(*driver);
        EXPECT_NEAR(net_worth(*driver), step.net_worth, kEpsilon);
    }
    // SimpleFIN brings in accounts and balances; its transactions are not kept.
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions t JOIN accounts a ON a.id = t.account_id "
                    "WHERE a.source = 'simplefin'"),
              0);
    EXPECT_EQ(driver->finish(), 0);
}

// Accounts the bank gives a linked item later: one the holder shares in
// Plaid's update mode, one opened while /accounts/get is down that the
// transaction pages describe, and one that a run can learn of only from
// /accounts/get. Each comes with a full page of its transactions, so that the
// bank serves them from the stored cursor on. Every step states what sync_all
// answers, the accounts listed, the transactions stored and the net worth.
TEST_F(Figures, AccountsGivenAfterTheLinkCountWithTheirTransactions) {
    // Only the "later" item is linked here, so every count below belongs to it.
    auto driver = start();
    link(*driver, "later",
         PlaidJson::array({plaid_account("later-checking", "Checking", "depository", "checking", 100, 90)}));
    // Appends 100 transactions for the new account and sets accounts_in_pages, which decides
    // whether the transaction pages describe the item's accounts. The ASSERT inside the lambda
    // ends only the lambda.
    const auto add_account = [&](PlaidJson account, bool in_pages) {
        ASSERT_TRUE(bank_.update_item("item-later", [&](FakePlaidBank::Item& item) {
            const std::string id = account["account_id"];
            auto more = FakePlaidBank::transactions(id + "-txn-", id, 100);
            item.transactions.insert(item.transactions.end(), more.begin(), more.end());
            item.accounts.push_back(std::move(account));
            item.accounts_in_pages = in_pages;
        }));
    };
    // /accounts/get answers 500 INTERNAL_SERVER_ERROR, so a run can learn of a new account only
    // from the pages.
    const auto accounts_down = [&] {
        bank_.plaid().reply_error("/accounts/get", 500, "INTERNAL_SERVER_ERROR", "try later");
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        const char* answer;
        std::size_t accounts;
        std::int64_t transactions;
        double net_worth;
    };
    const char* kFine = R"({"succeeded":1,"failed":0,"login_required_institutions":[]})";
    // Traced through the steps: checking gives 100. The savings account adds 250 → 350 and 100
    // rows. The card owes 40 → 310 and 200 rows. The failed run does not know the brokerage, so 3
    // accounts, 200 rows and 310 stay. The next run adds it, 1,000 → 1,310, and its 100 rows →
    // 300.
    const std::vector<Step> steps = {
        {"linked with its checking account", [] {}, kFine, 1, 0, 100},
        {"the holder shares a savings account in update mode",
         [&] { add_account(plaid_account("later-savings", "Savings", "depository", "savings", 250, 250), true); },
         kFine, 2, 100, 350},
        {"a card opened while /accounts/get is down, described by the pages",
         [&] {
             add_account(plaid_account("later-card", "Card", "credit", "credit card", 40, 960), true);
             accounts_down();
         },
         kFine, 3, 200, 310},
        {"a brokerage account opened while /accounts/get is down, not described by the pages: the item fails "
         "and keeps its cursor",
         [&] {
             add_account(plaid_account("later-brokerage", "Brokerage", "investment", "brokerage", 1000, std::nullopt),
                         false);
             accounts_down();
         },
         R"({"succeeded":0,"failed":1,"login_required_institutions":[]})", 3, 200, 310},
        {"the next run brings it", [] {}, kFine, 4, 300, 1310},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        auto synced = driver->invoke("sync_all");
        ASSERT_EQ(synced["ok"], true) << synced.dump();
        EXPECT_EQ(synced["value"].dump(), step.answer);
        auto listed = driver->invoke("get_accounts");
        ASSERT_EQ(listed["ok"], true) << listed.dump();
        EXPECT_EQ(listed["value"].size(), step.accounts) << listed.dump();
        EXPECT_EQ(count("SELECT count(*) AS n FROM transactions"), step.transactions);
        EXPECT_NEAR(net_worth(*driver), step.net_worth, kEpsilon);
    }
    // After the last run, exactly one item holds the cursor "page-3".
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE cursor = 'page-3'"), 1);
    // Rows the sync made look as the link's: the item's institution, Plaid's fields.
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE plaid_item_id = 'item-later' AND "
                    "institution_name = 'Bank later' AND source = 'plaid' AND currency_code = 'USD' AND mask = '0000'"),
              4);
    // All 100 of the brokerage's transactions are stored, even though the run that first met them
    // failed. The item kept its cursor, so the next run received them.
    EXPECT_EQ(count("SELECT count(*) AS n FROM transactions t JOIN accounts a ON a.id = t.account_id "
                    "WHERE a.plaid_account_id = 'later-brokerage'"),
              100);
    EXPECT_EQ(driver->finish(), 0);
    // The failed run logged the unmatched account with its item and id, and no run skipped any
    // transaction.
    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"No matching account found and the balance refresh failed", "item_id=item-later",
                              "plaid_account_id=later-brokerage"}), "") << log;
    EXPECT_EQ(occurrences(log, "Skipping transaction"), 0u);
}

TEST_F(Figures, AnAccountKeepsItsCurrencyOfficialOrNot) {
    struct Case {
        const char* account_id;
        std::optional<std::string> iso, unofficial;
        Json stored;
    };
    // When both codes are present the official one is stored; when neither is, the stored currency
    // is null.
    const std::vector<Case> cases = {
        {"usd", "USD", std::nullopt, "USD"},
        {"eur", "EUR", std::nullopt, "EUR"},
        {"btc", std::nullopt, "BTC", "BTC"},  // Plaid's unofficial currency: iso_currency_code is null
        {"both", "USD", "BTC", "USD"},        // not sent by Plaid; the official code wins
        {"neither", std::nullopt, std::nullopt, nullptr},
    };
    // All five accounts go into one item, each with a current and an available of 1.
    PlaidJson accounts = PlaidJson::array();
    for (const auto& c : cases)
        accounts.push_back(plaid_account(c.account_id, c.account_id, "depository", "checking", 1, 1, c.iso,
                                         c.unofficial));
    // link waits for the first sync, so get_accounts lists all five.
    auto driver = start();
    link(*driver, "currencies", accounts);
    auto listed = driver->invoke("get_accounts");
    ASSERT_EQ(listed["ok"], true) << listed.dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account_id);
        // found stays null when no listed account has the id, and ASSERT_TRUE(is_object) catches
        // that.
        Json found;
        for (const auto& a : listed["value"])
            if (a["plaid_account_id"] == c.account_id) found = a;
        ASSERT_TRUE(found.is_object()) << listed.dump();
        EXPECT_EQ(found["currency_code"], c.stored);
    }
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(Figures, MonthlySubscriptionsConvertEachStreamByItsFrequency) {
    auto driver = start();
    link(*driver, "example", example_accounts());

    // Each step adds a stream of the item and states the monthly total after it.
    struct Step {
        const char* what;
        PlaidJson stream;
        bool outflow;
        double monthly;
    };
    // Each stream stays in the item, so the totals accumulate: ConEd 85; Costco 120 / 12 = 10 →
    // 95; weekly 12 × 52 / 12 = 52 → 147; biweekly 24 × 26 / 12 = 52 → 199; semi-monthly 50 × 2 =
    // 100 → 299; unknown 7 → 306; none 3 → 309. The tombstoned stream and the inflow leave the
    // total at 309.
    const std::vector<Step> steps = {
        {"Plaid's ConEd bill, 85 monthly", plaid_stream("coned", "ConEd", 85, "MONTHLY", "2022-06-02"), true, 85},
        {"Plaid's Costco membership, 120 annually",
         plaid_stream("costco", "Costco", 120, "ANNUALLY", "2024-01-22"), true, 85 + 10},
        {"weekly: 12 × 52 / 12", plaid_stream("weekly", "Box", 12, "WEEKLY", "2026-03-20"), true, 95 + 52},
        {"biweekly: 24 × 26 / 12", plaid_stream("biweekly", "Sitter", 24, "BIWEEKLY", "2026-03-20"), true,
         147 + 52},
        {"semi-monthly: twice a month", plaid_stream("semi", "Gym", 50, "SEMI_MONTHLY", "2026-03-20"), true,
         199 + 100},
        {"an unknown frequency counts once", plaid_stream("unknown", "Odd", 7, "UNKNOWN", "2026-03-20"), true,
         299 + 7},
        {"no frequency counts once", plaid_stream("none", "Blank", 3, std::nullopt, "2026-03-20"), true, 306 + 3},
        {"a stopped (tombstoned) stream counts nothing",
         plaid_stream("stopped", "Gone", 100, "WEEKLY", "2026-03-20", "TOMBSTONED"), true, 309},
        {"an inflow counts nothing", plaid_stream("payroll", "Platypus Payroll", -800, "SEMI_MONTHLY", "2026-03-20"),
         false, 309},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The step's outflow flag picks the list the stream joins: outflow_streams or
        // inflow_streams.
        ASSERT_TRUE(bank_.update_item("item-example", [&](FakePlaidBank::Item& item) {
            (step.outflow ? item.outflow_streams : item.inflow_streams).push_back(step.stream);
        }));
        // sync_all fetches the new stream before the summary is read.
        sync_all(*driver);
        auto summary = driver->invoke("get_weekly_summary");
        ASSERT_EQ(summary["ok"], true) << summary.dump();
        EXPECT_NEAR(summary["value"]["total_monthly_subscriptions"].get<double>(), step.monthly, kEpsilon);
    }
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(Figures, TheForecastCountsAnOverdueBillForLessThanOnePeriodOfItsFrequency) {
    // Wednesday 18 March 2026, noon UTC: the same date in every time zone of a few hours either way.
    auto driver = start({"--clock-start", "2026-03-18T12:00:00Z"});
    struct Case {
        const char* what;
        std::optional<std::string> frequency;
        const char* next_date;
        bool counts;
    };
    // The pairs mark each limit. A bill still counts at 6 days overdue if weekly, 13 if biweekly,
    // 15 if semi-monthly, 30 if monthly or with no frequency, and 365 if annual. UNKNOWN at 31
    // days does not count. A bill due up to the month's last day counts, and one due next month
    // does not.
    const std::vector<Case> cases = {
        {"Plaid's ConEd example, due 2022-06-02", "MONTHLY", "2022-06-02", false},
        {"Plaid's Costco example, due 2024-01-22", "ANNUALLY", "2024-01-22", false},
        {"weekly, 6 days overdue", "WEEKLY", "2026-03-12", true},
        {"weekly, 7 days overdue", "WEEKLY", "2026-03-11", false},
        {"biweekly, 13 days overdue", "BIWEEKLY", "2026-03-05", true},
        {"biweekly, 14 days overdue", "BIWEEKLY", "2026-03-04", false},
        {"semi-monthly, 15 days overdue", "SEMI_MONTHLY", "2026-03-03", true},
        {"semi-monthly, 16 days overdue", "SEMI_MONTHLY", "2026-03-02", false},
        {"monthly, 30 days overdue", "MONTHLY", "2026-02-16", true},
        {"monthly, 31 days overdue", "MONTHLY", "2026-02-15", false},
        {"annually, 365 days overdue", "ANNUALLY", "2025-03-18", true},
        {"annually, 366 days overdue", "ANNUALLY", "2025-03-17", false},
        {"no frequency, 30 days overdue", std::nullopt, "2026-02-16", true},
        {"no frequency, 31 days overdue", std::nullopt, "2026-02-15", false},
        {"an unknown frequency, 31 days overdue", "UNKNOWN", "2026-02-15", false},
        {"due today", "MONTHLY", "2026-03-18", true},
        {"due on the month's last day", "MONTHLY", "2026-03-31", true},
        {"due next month", "MONTHLY", "2026-04-01", false},
    };
    // Each case its own power of two, so that a wrong total names the cases it holds.
    PlaidJson streams = PlaidJson::array();
    // Here expected = 4 + 16 + 64 + 256 + 1,024 + 4,096 + 32,768 + 65,536 = 103,764, from cases 2,
    // 4, 6, 8, 10, 12, 15 and 16.
    double expected = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // ldexp(1, i) is exactly 2^i, so no two different sets of cases add up to the same total.
        const double amount = std::ldexp(1.0, static_cast<int>(i));
        streams.push_back(plaid_stream("s" + std::to_string(i), cases[i].what, amount, cases[i].frequency,
                                       cases[i].next_date));
        if (cases[i].counts) expected += amount;
    }
    // Every stream names plaid-checking, which this item links.
    link(*driver, "example", example_accounts(), streams);

    auto forecast = driver->invoke("get_forecast");
    ASSERT_EQ(forecast["ok"], true) << forecast.dump();
    const double upcoming = forecast["value"]["total_upcoming"].get<double>();
    std::string counted;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (static_cast<long long>(upcoming) & (1LL << i)) counted += std::string("\n  ") + cases[i].what;
    EXPECT_EQ(upcoming, expected) << "counted:" << counted;
    // The forecast period ends on the last day of the clock's month.
    EXPECT_EQ(forecast["value"]["period_end"], "2026-03-31");
    // Traced: 100 − 103,764 = −103,664. The 401k and the loan send no available figure.
    EXPECT_EQ(forecast["value"]["available_after_bills"].get<double>(), 100 - expected);  // checking's available 100
    EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
