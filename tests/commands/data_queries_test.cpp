// The ten data commands through the driver on a real store: orderings,
// clamps, filters, windows and the exact JSON of their answers.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "common/time_format.hpp"
#include "data_fixture.hpp"
#include "models/local_user.hpp"
#include "networth/networth.hpp"
#include "simplefin/simplefin_client.hpp"
#include "summary/summary_json.hpp"
#include "summary/weekly_summary.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "weekly_history/weekly_history.hpp"

namespace tavolen::testing {
namespace {

// Replies of the fake Plaid server.
using PlaidJson = nlohmann::json;

using namespace std::chrono_literals;

// The usual clock start: noon UTC on Sunday 10 March 2024, the last day of the week from 4 to 10
// March.
constexpr const char* kMarch10 = "2024-03-10T12:00:00Z";

// value() is taken without a check, so this helper suits only the fixed timestamps written in the
// tests.
SysTime at(const std::string& rfc3339) { return parse_rfc3339(rfc3339).value(); }

// Collects one field from each element in order; a JSON null becomes the text 'null' so that
// missing values stay visible, and any other non-string value makes get throw.
std::vector<std::string> field_of(const Json& list, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key].is_null() ? "null" : e[key].get<std::string>());
    return out;
}

// Lists an object's keys in iteration order, which the tests compare with the expected field order
// of a reply.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// A fake account whose available balance is replaced; nullopt writes an explicit null.
PlaidJson plaid_account(const std::string& id, std::optional<double> available, double current) {
    auto a = FakePlaid::account(id, "Account " + id, current);
    a["balances"]["available"] = available ? Json(*available) : Json(nullptr);
    return a;
}

// A fake recurring stream with a chosen next date (null when absent) and status; the tests use
// TOMBSTONED for a stream that has ended.
PlaidJson stream(const std::string& id, const std::string& account, double amount, std::optional<std::string> next,
            const std::string& status = "MATURE") {
    auto s = FakePlaid::stream(id, account, amount);
    s["predicted_next_date"] = next ? Json(*next) : Json(nullptr);
    s["status"] = status;
    return s;
}

// ---- accounts and transactions ----------------------------------------------

TEST_F(DataCommands, AccountsComeNullInstitutionFirstThenByBytesThenNameAsFullRecords) {
    // Wallet, which has no institution, comes first. Zeta's accounts come before alpha's because
    // uppercase letters sort before lowercase by byte, and within Zeta, Checking comes before
    // Savings by name.
    auto& s = store();
    s.add_item("item-z", "Zeta");
    s.add_item("item-a", "alpha");
    s.add_account({.plaid_account_id = "acc-s", .item_id = "item-z", .name = "Savings", .institution_name = "Zeta"});
    s.add_account({.plaid_account_id = "acc-c", .item_id = "item-z", .name = "Checking", .institution_name = "Zeta"});
    s.add_account({.plaid_account_id = "acc-d", .item_id = "item-a", .name = "Café — Everyday 📊",
                   .institution_name = "alpha"});
    // No Plaid ids and no item: the full-record check below shows those as null, along with the
    // defaults depository, USD and plaid.
    s.add_account({.name = "Wallet", .subtype = std::nullopt, .current_balance = 100.0, .available_balance = 2.5});
    simplefin::SimplefinAccount broker{{std::nullopt, "Broker"}, "sf-1", "Brokerage", "USD", "5000", std::nullopt};
    // The SimpleFIN client writes its account straight into the pool, and its balance text '5000'
    // must come back as the number 5000.0.
    ASSERT_TRUE(simplefin::SimplefinClient("token").upsert_accounts(s.pool(), LOCAL_USER_ID, {broker}));

    auto driver = unlocked();
    // answer_text keeps the value's raw bytes, so key order, number format and encoding can be
    // checked exactly.
    const std::string text = answer_text(*driver, "get_accounts");
    // Parsed only to reach fields; the byte-level checks below use the raw text.
    const Json accounts = Json::parse(text);
    EXPECT_EQ(field_of(accounts, "name"),
              (std::vector<std::string>{"Wallet", "Brokerage", "Checking", "Savings", "Café — Everyday 📊"}));
    EXPECT_EQ(field_of(accounts, "source"),
              (std::vector<std::string>{"plaid", "simplefin", "plaid", "plaid", "plaid"}));
    const Json& wallet = accounts[0];
    // The timestamps are taken from the reply itself because they depend on when the row was
    // written; every other field is fixed.
    EXPECT_NE(text.find(R"({"id":")" + wallet["id"].get<std::string>() +
                        R"(","plaid_account_id":null,"plaid_item_id":null,"name":"Wallet","official_name":null,)"
                        R"("type":"depository","subtype":null,"mask":null,"institution_name":null,)"
                        R"("current_balance":100.0,"available_balance":2.5,"currency_code":"USD","source":"plaid",)"
                        R"("created_at":")" + wallet["created_at"].get<std::string>() + R"(","updated_at":")" +
                        wallet["updated_at"].get<std::string>() + R"("})"),
              std::string::npos)
        << text;
    EXPECT_EQ(accounts[1]["plaid_item_id"], nullptr);
    // A whole balance is written in float form, 5000.0, not as the integer 5000.
    EXPECT_EQ(accounts[1]["current_balance"].dump(), "5000.0");
    // Text goes out as UTF-8, never as \u escapes.
    EXPECT_NE(text.find("Café — Everyday 📊"), std::string::npos);
    // The absence of any backslash-u shows that non-ASCII names went out as raw UTF-8.
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(DataCommands, AccountsOfAnEmptyStoreAreAnEmptyList) {
    // With nothing stored, each list command answers exactly [], not null and not an error.
    auto driver = unlocked();
    EXPECT_EQ(answer_text(*driver, "get_accounts"), "[]");
    EXPECT_EQ(answer_text(*driver, "get_transactions"), "[]");
    EXPECT_EQ(answer_text(*driver, "get_recurring"), "[]");
    EXPECT_EQ(answer_text(*driver, "get_alerts"), "[]");
    EXPECT_EQ(answer_text(*driver, "get_trends"), "[]");
    EXPECT_EQ(driver->finish(), 0);
}

// One item with two accounts: checking holds seven hand-picked rows around month edges, the card
// 600 daily rows, so ordering, paging and date filters can be checked by id.
class Transactions : public DataCommands {
protected:
    void SetUp() override {
        DataCommands::SetUp();
        auto& s = store();
        s.add_item("item-1", "First Bank");
        checking_ = s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
        card_ = s.add_account({.plaid_account_id = "acc-2", .item_id = "item-1", .name = "Card", .type = "credit"});
        PlaidJson page = PlaidJson::array();
        // 2024 is a leap year, so 29 February is a real date and the day before 1 March.
        page.push_back(plaid_transaction("t-feb29", "acc-1", 10, "2024-02-29", "FOOD_AND_DRINK"));
        page.push_back(plaid_transaction("t-mar01a", "acc-1", 11, "2024-03-01", "FOOD_AND_DRINK"));
        page.push_back(plaid_transaction("t-mar15", "acc-1", 13, "2024-03-15", "FOOD_AND_DRINK", true, "Café 📊"));
        // A negative amount with no category, read back as the refund in
        // OneTransactionByIdAsTheFullRecord.
        page.push_back(plaid_transaction("t-mar31", "acc-1", -14.25, "2024-03-31", std::nullopt));
        page.push_back(plaid_transaction("t-apr01", "acc-1", 15, "2024-04-01", "TRAVEL"));
        page.push_back(plaid_transaction("t-2025", "acc-1", 16, "2025-01-02", "TRAVEL"));
        // One a day from 1 January 2020 on.
        for (int i = 0; i < 600; ++i) {
            // Day i is 1 January 2020 plus i days, so bulk-1 is 2020-01-02 and bulk-599, 233 days
            // into 2021 after the 366 of 2020, is 2021-08-22.
            const auto day = date::year_month_day(date::sys_days(date::year(2020) / 1 / 1) + date::days(i));
            page.push_back(plaid_transaction("bulk-" + std::to_string(i), "acc-2", 1, format_date(day),
                                             "GENERAL_MERCHANDISE"));
        }
        // Available and current balances sent with the page: checking 50 of 60, card 0 of 5.
        const PlaidJson balances = PlaidJson::array({plaid_account("acc-1", 50, 60), plaid_account("acc-2", 0, 5)});
        // 6 hand-picked and 600 bulk transactions make 606 added.
        ASSERT_EQ(s.sync("item-1", balances, page).added, 606u);
        // A later sync stores a second transaction of 1 March, with a later created_at.
        std::this_thread::sleep_for(10ms);
        // Exactly one new row, so the earlier rows are not added again; the store now holds 607.
        ASSERT_EQ(s.sync("item-1", balances,
                         PlaidJson::array({plaid_transaction("t-mar01b", "acc-1", 12, "2024-03-01", "FOOD_AND_DRINK")}))
                      .added,
                  1u);
    }

    // A refused call is recorded as a non-fatal failure, and its null value is returned so the
    // test goes on.
    Json page(DriverProcess& driver, Json args) {
        auto reply = driver.invoke("get_transactions", std::move(args));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply["value"];
    }

    std::string checking_;
    std::string card_;
};

TEST_F(Transactions, PagesAreClampedAndNewestFirst) {
    auto driver = unlocked();
    const Json first = page(*driver, Json::object());
    // With no limit given, the default page holds 100 of the 607 rows.
    ASSERT_EQ(first.size(), 100u);
    std::vector<std::string> head;
    for (std::size_t i = 0; i < 7; ++i) head.push_back(first[i]["plaid_transaction_id"]);
    // Same date: the later stored comes first.
    EXPECT_EQ(head, (std::vector<std::string>{"t-2025", "t-apr01", "t-mar31", "t-mar15", "t-mar01b", "t-mar01a",
                                              "t-feb29"}));
    // Right after the seven checking rows comes the newest card row, dated 2021-08-22.
    EXPECT_EQ(first[7]["plaid_transaction_id"], "bulk-599");
    struct Case {
        Json args;
        std::size_t rows;
        const char* first_id;  // nullptr: not checked
    };
    // Limits are kept between 1 and 500, and an absent or null limit means 100; a negative offset
    // acts as 0. Offset 606 leaves the last of the 607 rows and 607 leaves none; offset 2 with
    // limit 1 gives the third newest, t-mar31.
    const std::vector<Case> cases{
        {{{"limit", 0}}, 1, "t-2025"},
        {{{"limit", -5}}, 1, "t-2025"},
        {{{"limit", std::numeric_limits<std::int64_t>::min()}}, 1, "t-2025"},
        {{{"limit", 7}}, 7, "t-2025"},
        {{{"limit", 500}}, 500, "t-2025"},
        {{{"limit", 1000}}, 500, "t-2025"},
        {{{"limit", nullptr}, {"offset", nullptr}}, 100, "t-2025"},
        {{{"offset", -3}}, 100, "t-2025"},
        {{{"offset", 2}, {"limit", 1}}, 1, "t-mar31"},
        {{{"offset", 606}}, 1, nullptr},
        {{{"offset", 607}}, 0, nullptr},
        {{{"offset", std::numeric_limits<std::int64_t>::max()}}, 0, nullptr},
    };
    for (const auto& c : cases) {
        const Json rows = page(*driver, c.args);
        EXPECT_EQ(rows.size(), c.rows) << c.args.dump();
        // An empty page skips the id check, as the cases that expect no rows need.
        if (c.first_id && !rows.empty()) {
            EXPECT_EQ(rows[0]["plaid_transaction_id"], c.first_id) << c.args.dump();
        }
    }
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(Transactions, FiltersCompareTextAndEmptyTextsStillFilter) {
    // Dates are compared as the stored YYYY-MM-DD text, not parsed.
    auto driver = unlocked();
    const std::string acc = checking_;
    struct Case {
        Json args;
        std::vector<std::string> ids;
    };
    // An empty accountId still filters and matches nothing; an empty startDate keeps every row
    // because every date sorts after it, and an empty endDate keeps none. '2024-3-1' is compared
    // character by character: '3' beats '0' at the sixth character, so only 2025-01-02 lies after
    // it. A start after the end gives nothing, and endDate is inclusive.
    const std::vector<Case> cases{
        {{{"accountId", acc}, {"startDate", "2024-03-01"}, {"endDate", "2024-03-31"}},
         {"t-mar31", "t-mar15", "t-mar01b", "t-mar01a"}},
        {{{"accountId", acc}, {"startDate", "2024-04-01"}, {"endDate", "2024-03-01"}}, {}},
        {{{"accountId", ""}}, {}},
        {{{"accountId", acc}, {"startDate", ""}},
         {"t-2025", "t-apr01", "t-mar31", "t-mar15", "t-mar01b", "t-mar01a", "t-feb29"}},
        {{{"accountId", acc}, {"endDate", ""}}, {}},
        {{{"accountId", acc}, {"startDate", "2024-3-1"}}, {"t-2025"}},
        {{{"accountId", acc}, {"endDate", "2024-03-01"}}, {"t-mar01b", "t-mar01a", "t-feb29"}},
        {{{"accountId", card_}, {"startDate", "2021-01-01"}, {"limit", 3}}, {"bulk-599", "bulk-598", "bulk-597"}},
        {{{"accountId", card_}, {"endDate", "2020-01-02"}}, {"bulk-1", "bulk-0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(field_of(page(*driver, c.args), "plaid_transaction_id"), c.ids) << c.args.dump();
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(Transactions, OneTransactionByIdAsTheFullRecord) {
    auto driver = unlocked();
    // Looks the row up in the list to learn its stored id, which get_transaction takes instead of
    // the Plaid id.
    const Json all = page(*driver, Json{{"accountId", checking_}});
    auto pending =
        std::find_if(all.begin(), all.end(), [](const Json& t) { return t["plaid_transaction_id"] == "t-mar15"; });
    ASSERT_NE(pending, all.end());
    const std::string id = (*pending)["id"];
    // The whole record in column order: 13.0 written with a decimal point, pending true, the
    // merchant as raw UTF-8, and both llm fields null because nothing sets them.
    EXPECT_EQ(answer_text(*driver, "get_transaction", Json{{"id", id}}),
              R"({"id":")" + id + R"(","plaid_transaction_id":"t-mar15","account_id":")" + checking_ +
                  R"(","amount":13.0,"date":"2024-03-15","name":"Purchase t-mar15","merchant_name":"Café 📊",)"
                  R"("category_primary":"FOOD_AND_DRINK","category_detailed":"FOOD_AND_DRINK_OTHER","pending":true,)"
                  R"("llm_category":null,"llm_reviewed_at":null,"created_at":")" +
                  (*pending)["created_at"].get<std::string>() + R"(","updated_at":")" +
                  (*pending)["updated_at"].get<std::string>() + R"("})");
    const Json refund =
        *std::find_if(all.begin(), all.end(), [](const Json& t) { return t["plaid_transaction_id"] == "t-mar31"; });
    // The amount keeps its sign and both decimals.
    EXPECT_EQ(refund["amount"].dump(), "-14.25");
    EXPECT_EQ(refund["category_primary"], nullptr);
    EXPECT_EQ(refund["pending"], false);
    EXPECT_EQ(error_of(*driver, "get_transaction", Json{{"id", "x"}}), "transaction not found: x");
    // An empty id is an error too, with nothing after the colon.
    EXPECT_EQ(error_of(*driver, "get_transaction", Json{{"id", ""}}), "transaction not found: ");
    EXPECT_EQ(driver->finish(), 0);
}

// ---- weekly summary, history, forecast, net worth ---------------------------

class Summaries : public DataCommands {
protected:
    // In the week of 4 March there are 40 on 5 March and -1000 of income on 6 March; the 25.5 on
    // 27 February falls in the week before.
    void SetUp() override {
        DataCommands::SetUp();
        auto& s = store();
        s.add_item("item-1", "First Bank");
        s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
        s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 1200, 1250)}),
               PlaidJson::array({plaid_transaction("w-1", "acc-1", 40, "2024-03-05", "FOOD_AND_DRINK"),
                            plaid_transaction("w-2", "acc-1", -1000, "2024-03-06", "INCOME"),
                            plaid_transaction("w-3", "acc-1", 25.5, "2024-02-27", "FOOD_AND_DRINK")}));
    }

    // The core's own summary of that day's week on the store as it is now,
    // its generation time left out.
    std::string core_summary(const std::string& day, const std::string& now) {
        // Pins the core's clock for this call to the instant the driver started from.
        ScopedClock pinned(std::make_shared<FixedClock>(at(now)));
        auto ymd = parse_date(day).value();
        auto summary = summary::generate_weekly_summary(store().pool(), LOCAL_USER_ID, ymd);
        EXPECT_TRUE(summary);
        // Uses the same JSON helpers as the reply, then empties generated_at so the two texts can
        // be compared.
        return without_generated_at(summary::dump_compact(summary::to_json(*summary)));
    }

    // Empties the value of generated_at but keeps the key: 16 is the length of the searched
    // prefix, so the erase runs from just after its opening quote to the next quote. A text
    // without the key comes back unchanged.
    static std::string without_generated_at(std::string text) {
        auto at = text.find(R"("generated_at":")");
        if (at != std::string::npos) text.erase(at + 16, text.find('"', at + 16) - (at + 16));
        return text;
    }
};

TEST_F(Summaries, AnyWeekIsAnsweredAsTheCoreBuildsItAndStoredOncePerWeek) {
    auto driver = unlocked({"--clock-start", kMarch10});
    // Each call answers and also upserts the week it names.
    const std::string this_week = answer_text(*driver, "get_weekly_summary", Json{{"date", "2024-03-06"}});
    const std::string earlier = answer_text(*driver, "get_weekly_summary", Json{{"date", "2024-02-28"}});
    // '2020-1-1' is accepted without zero padding, and its week, starting on a Monday, begins on
    // 2019-12-30.
    const std::string empty = answer_text(*driver, "get_weekly_summary", Json{{"date", "2020-1-1"}});
    // With no date, the week of the clock's 10 March is used, the same week as 2024-03-06.
    const std::string today = answer_text(*driver, "get_weekly_summary");
    const Json history = Json::parse(answer_text(*driver, "get_summary_history"));
    EXPECT_EQ(driver->finish(), 0);

    EXPECT_EQ(Json::parse(this_week)["period_start"], "2024-03-04");
    EXPECT_EQ(Json::parse(this_week)["period_end"], "2024-03-10");
    EXPECT_EQ(Json::parse(earlier)["period_start"], "2024-02-26");
    EXPECT_EQ(Json::parse(empty)["period_start"], "2019-12-30");
    // An empty week keeps the core's negative zero.
    EXPECT_NE(empty.find(R"("net_cash_flow":-0.0)"), std::string::npos) << empty;
    // Two answers for the same week differ only in generated_at.
    EXPECT_EQ(without_generated_at(today), without_generated_at(this_week));

    store().open();
    EXPECT_EQ(without_generated_at(this_week), core_summary("2024-03-06", kMarch10));
    EXPECT_EQ(without_generated_at(earlier), core_summary("2024-02-28", kMarch10));
    // One row per week, each holding its latest result, newest generation first.
    EXPECT_EQ(store().count("SELECT count(*) FROM weekly_summaries"), 3);
    // Newest generation first: 4 March, rewritten by the no-date call, then 2019-12-30, then
    // 2024-02-26, the first week asked for after unlock.
    EXPECT_EQ(field_of(history, "period_start"), (std::vector<std::string>{"2024-03-04", "2019-12-30", "2024-02-26"}));
    // The newest row carries the no-date call's generated_at, so that call's upsert replaced the
    // earlier row of the same week.
    EXPECT_EQ(history[0]["generated_at"], Json::parse(today)["generated_at"]);
    EXPECT_EQ(keys_of(history[0]), (std::vector<std::string>{"id", "user_id", "period_start", "period_end",
                                                             "net_cash_flow", "total_inflow", "total_outflow", "status",
                                                             "top_categories", "notification_text", "generated_at"}));
    EXPECT_EQ(history[0]["user_id"], std::string(LOCAL_USER_ID));
    // top_categories comes back as JSON text inside a string, not as an array.
    EXPECT_TRUE(history[0]["top_categories"].is_string());
    // Stored times carry an explicit +00:00 offset.
    EXPECT_TRUE(history[0]["generated_at"].get<std::string>().ends_with("+00:00"));
}

TEST_F(Summaries, WithoutADateTheWeekIsTheUtcOneEvenOnASundayEveningWestOfGreenwich) {
    // 23:30 on Sunday at -05:00 is 04:30 on Monday in UTC, so the answer is the week starting 11
    // March, not the local week starting 4 March.
    auto driver = unlocked({"--clock-start", "2024-03-10T23:30:00-05:00"}, {{"TZ", "America/New_York"}});
    EXPECT_EQ(driver->invoke("get_weekly_summary")["value"]["period_start"], "2024-03-11");
    EXPECT_EQ(driver->finish(), 0);
}

// The first and the last week that lie wholly within the years 0001 to 9999
// are answered and stored with four-digit dates; the weeks just outside are
// refused (the guard test's table) and leave nothing behind.
TEST_F(Summaries, TheWeeksAtTheEdgesOfTheFourDigitYearsAreAnsweredAndStored) {
    auto driver = unlocked({"--clock-start", kMarch10});
    // 0001-01-07 ends the first week, which starts on 0001-01-01; 9999-12-26 ends the last week
    // that lies wholly within the year 9999.
    const Json first = driver->invoke("get_weekly_summary", Json{{"date", "0001-01-07"}});
    const Json last = driver->invoke("get_weekly_summary", Json{{"date", "9999-12-26"}});
    // The dates just outside are refused, and the counts below show they stored nothing.
    for (const char* outside : {"0000-12-31", "9999-12-27"})
        EXPECT_EQ(driver->invoke("get_weekly_summary", Json{{"date", outside}})["ok"], false) << outside;
    const Json history = Json::parse(answer_text(*driver, "get_summary_history"));
    EXPECT_EQ(driver->finish(), 0);

    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(first["value"]["period_start"], "0001-01-01");
    EXPECT_EQ(first["value"]["period_end"], "0001-01-07");
    ASSERT_EQ(last["ok"], true) << last.dump();
    EXPECT_EQ(last["value"]["period_start"], "9999-12-20");
    EXPECT_EQ(last["value"]["period_end"], "9999-12-26");
    store().open();
    // Every stored period keeps a 10-character date, so each year is written with exactly four
    // digits.
    EXPECT_EQ(store().count("SELECT count(*) FROM weekly_summaries WHERE length(period_start) <> 10 OR "
                            "length(period_end) <> 10"),
              0);
    EXPECT_EQ(store().count("SELECT count(*) FROM weekly_summaries WHERE period_start IN ('0001-01-01', "
                            "'9999-12-20')"),
              2);
    std::vector<std::string> starts = field_of(history, "period_start");
    std::sort(starts.begin(), starts.end());
    // Sorted because only which weeks are stored is checked here, not their order; 2024-03-04 is
    // the unlock's own week.
    EXPECT_EQ(starts, (std::vector<std::string>{"0001-01-01", "2024-03-04", "9999-12-20"}));
}

TEST_F(Summaries, AFailedStoreOfTheSummaryIsOnlyAWarning) {
    // These triggers abort every insert and every update, so both branches of the upsert fail.
    store().exec(
        "CREATE TRIGGER no_insert BEFORE INSERT ON weekly_summaries BEGIN SELECT RAISE(ABORT, 'no room'); END");
    store().exec(
        "CREATE TRIGGER no_update BEFORE UPDATE ON weekly_summaries BEGIN SELECT RAISE(ABORT, 'no room'); END");
    auto driver = unlocked({"--clock-start", kMarch10});
    auto answer = driver->invoke("get_weekly_summary", Json{{"date", "2024-02-28"}});
    // The answer still arrives; the failed write is only logged.
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["value"]["period_start"], "2024-02-26");
    // Nothing was stored, not even the unlock's own summary, so the history is [].
    EXPECT_EQ(answer_text(*driver, "get_summary_history"), "[]");
    EXPECT_EQ(driver->finish(), 0);
    // The expected text stops at 'Database error: ', so the message after it is not compared; the
    // count ties the warning to a single occurrence in the log.
    EXPECT_EQ(occurrences(driver->stderr_text(), " WARN tavolen_lib::commands::data: Failed to persist weekly summary "
                                                 "to history (non-fatal) error=Database error: "),
              1u)
        << driver->stderr_text();
}

TEST_F(Summaries, HistoryAnswersTheTwelveMostRecentlyGenerated) {
    // Twenty weeks of 2023, generated in an order other than their weeks'.
    std::vector<std::string> generated;
    // (i·7) % 20 spreads the generation hours out of week order: i = 0, 1, 2, 3 give hours 0, 7,
    // 14 and 1, and since 7 and 20 share no factor, each hour from 0 to 19 is used once.
    for (int i = 0; i < 20; ++i) {
        const auto when = at("2023-06-01T00:00:00Z") + std::chrono::hours((i * 7) % 20);
        ScopedClock pinned(std::make_shared<FixedClock>(when));
        // Day 7·i after 2023-01-02 gives twenty consecutive weeks, one per summary.
        auto day = date::sys_days(date::year(2023) / 1 / 2) + date::days(7 * i);
        auto summary = summary::generate_weekly_summary(store().pool(), LOCAL_USER_ID, date::year_month_day(day));
        ASSERT_TRUE(summary);
        // Written straight through weekly_history, without the driver.
        ASSERT_TRUE(weekly_history::persist_summary(store().pool(), LOCAL_USER_ID, *summary));
        generated.push_back(summary->generated_at);
    }
    // Unlocking at 10 March 2024 adds that week's summary, generated after all twenty.
    auto driver = unlocked({"--clock-start", kMarch10});
    const Json history = driver->invoke("get_summary_history")["value"];
    EXPECT_EQ(driver->finish(), 0);
    // Twelve rows: the unlock's week and the 11 newest of the twenty.
    ASSERT_EQ(history.size(), 12u);
    // The unlock's own summary of this week is the newest.
    EXPECT_EQ(history[0]["period_start"], "2024-03-04");
    // Sorting the generated texts in descending order and keeping 11 gives the expected tail, with
    // text order standing for time order.
    std::sort(generated.rbegin(), generated.rend());
    generated.resize(11);
    auto shown = field_of(history, "generated_at");
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), generated);
}

TEST_F(DataCommands, ForecastUsesTheLocalMonth) {
    auto& s = store();
    s.add_item("item-1", "First Bank");
    s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    s.add_account({.plaid_account_id = "acc-2", .item_id = "item-1", .name = "Card", .type = "credit"});
    s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 1000, 1100), plaid_account("acc-2", 500, 0)}),
           PlaidJson::array(), PlaidJson::array({stream("in", "acc-1", -2000, "2024-01-25")}),
           PlaidJson::array({stream("overdue", "acc-1", 50, "2024-01-20"), stream("feb", "acc-1", 30, "2024-02-15"),
                             stream("gone", "acc-1", 10, "2024-01-21", "TOMBSTONED"),
                             stream("mar", "acc-1", 70, "2024-03-01"), stream("undated", "acc-1", 5, std::nullopt)}));
    // Cash is the checking account's 1000 available; the card's 500 and the -2000 inflow are not
    // added. In Los Angeles it is still January, so only the 50 due on 20 January counts, leaving
    // 950. In Tokyo it is February, so that overdue 50 plus the 30 due on 15 February make 80,
    // leaving 920. The tombstoned, undated and March bills count in neither case.
    struct Case {
        const char* now;
        const char* tz;
        const char* answer;
    };
    // 03:00 UTC on 1 February is still 31 January in Los Angeles.
    const std::vector<Case> cases{
        {"2024-02-01T03:00:00Z", "America/Los_Angeles",
         R"({"available_after_bills":950.0,"total_upcoming":50.0,"period_end":"2024-01-31"})"},
        {"2024-02-01T03:00:00Z", "Asia/Tokyo",
         R"({"available_after_bills":920.0,"total_upcoming":80.0,"period_end":"2024-02-29"})"},
        // By December the monthly bills of January to March are long past their next month: stale.
        {"2024-12-15T12:00:00Z", "UTC",
         R"({"available_after_bills":1000.0,"total_upcoming":0.0,"period_end":"2024-12-31"})"},
    };
    for (const auto& c : cases) {
        // A new driver for each case, with its own clock start and TZ, on the same store.
        auto driver = unlocked({"--clock-start", c.now}, {{"TZ", c.tz}});
        EXPECT_EQ(answer_text(*driver, "get_forecast"), c.answer) << c.tz;
        EXPECT_EQ(driver->finish(), 0);
    }
}

TEST_F(DataCommands, ACheckingAccountWithoutAnAvailableBalanceCountsItsCurrentOneAsCash) {
    auto& s = store();
    s.add_item("item-1", "First Bank");
    s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    s.add_account({.plaid_account_id = "acc-2", .item_id = "item-1", .name = "Savings"});
    // acc-1 reports only 300 available, with current set to null; acc-2 reports only 700 current.
    auto available_only = plaid_account("acc-1", 300, 0);
    available_only["balances"]["current"] = nullptr;
    // A bill of 400 on savings, due on 12 March, within the clock's month.
    auto rent = stream("rent", "acc-2", 400, "2024-03-12");
    rent["merchant_name"] = "Rent";
    // Plaid sends "available": null for a bank that does not report it.
    s.sync("item-1", PlaidJson::array({available_only, plaid_account("acc-2", std::nullopt, 700)}), PlaidJson::array(),
           PlaidJson::array(), PlaidJson::array({rent}));

    auto driver = unlocked({"--clock-start", kMarch10}, {{"TZ", "UTC"}});
    // 300 + 700 of cash, less the 400 due.
    EXPECT_EQ(answer_text(*driver, "get_forecast"),
              R"({"available_after_bills":600.0,"total_upcoming":400.0,"period_end":"2024-03-31"})");
    // 400 is not above 0.8 of the 1000: nothing to act on, not stressed.
    const Json summary = Json::parse(answer_text(*driver, "get_weekly_summary"));
    EXPECT_EQ(summary["status"], "fine");
    // With no transactions in the week, the text opens with 'No activity yet', names the bill with
    // its amount and ends with the line for status fine.
    EXPECT_EQ(summary["notification_text"],
              "📊 Your Week: No activity yet\nRent due this week ($400)\nAll good — your accounts look healthy ✓");
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(DataCommands, ForecastOfAnEmptyStoreIsZero) {
    // With no accounts and no bills, both totals are 0.0, still written as floats, and the period
    // still ends on the last day of the clock's month.
    auto driver = unlocked({"--clock-start", kMarch10}, {{"TZ", "UTC"}});
    EXPECT_EQ(answer_text(*driver, "get_forecast"),
              R"({"available_after_bills":0.0,"total_upcoming":0.0,"period_end":"2024-03-31"})");
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(DataCommands, NetWorthHistoryWindows) {
    // A single account of 1234.5, snapshotted at seven pinned instants on either side of the
    // 30-day and 365-day edges.
    store().add_account({.name = "Wallet", .available_balance = 1234.5});
    for (const char* when : {"2024-03-10T01:00:00Z", "2024-03-09T12:00:00Z", "2024-02-09T00:10:00Z",
                             "2024-02-08T23:59:00Z", "2023-09-01T12:00:00Z", "2023-03-11T00:10:00Z",
                             "2023-03-10T23:59:00Z"}) {
        ScopedClock pinned(std::make_shared<FixedClock>(at(when)));
        ASSERT_TRUE(networth::capture_snapshot(store().pool(), LOCAL_USER_ID));
    }
    auto driver = unlocked({"--clock-start", kMarch10});
    const std::vector<std::string> month{"2024-02-09", "2024-03-09", "2024-03-10"};
    const std::vector<std::string> year{"2023-03-11", "2023-09-01", "2024-02-08", "2024-02-09", "2024-03-09",
                                        "2024-03-10"};
    struct Case {
        Json args;
        std::vector<std::string> dates;
    };
    // The window starts at the clock's date minus days, inclusive. 30 days before 10 March 2024 is
    // 9 February, so the snapshot of 8 February drops out. 365 days back is 11 March 2023, because
    // February 2024 has 29 days. Larger values up to the i64 maximum give the same year, so 366
    // stops short of 10 March 2023. 0 keeps today only, and any negative value keeps nothing.
    const std::vector<Case> cases{
        {Json::object(), month},
        {{{"days", nullptr}}, month},
        {{{"days", 30}}, month},
        {{{"days", 365}}, year},
        {{{"days", 366}}, year},
        {{{"days", 1000}}, year},
        {{{"days", std::numeric_limits<std::int64_t>::max()}}, year},
        {{{"days", 1}}, {"2024-03-09", "2024-03-10"}},
        {{{"days", 0}}, {"2024-03-10"}},
        {{{"days", -1}}, {}},
        {{{"days", std::numeric_limits<std::int64_t>::min()}}, {}},
    };
    for (const auto& c : cases) {
        auto reply = driver->invoke("get_networth_history", c.args);
        EXPECT_EQ(field_of(reply["value"], "date"), c.dates) << c.args.dump() << reply.dump();
    }
    // Each point is a date and a total; the account never changes, so every total is 1234.5.
    EXPECT_EQ(answer_text(*driver, "get_networth_history", Json{{"days", 1}}),
              R"([{"date":"2024-03-09","total_balance":1234.5},{"date":"2024-03-10","total_balance":1234.5}])");
    EXPECT_EQ(driver->finish(), 0);
}

// ---- trends, alerts, recurring streams --------------------------------------

TEST_F(DataCommands, TrendsCompareThisMonthWithTheWholePreviousOne) {
    // Transactions around March 2024 cover the excluded categories, refunds, pending, future,
    // uncategorised and reviewer-set rows; the December and January rows serve the year-change
    // case.
    auto& s = store();
    s.add_item("item-1", "First Bank");
    s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    auto t = [](const char* id, double amount, const char* date, std::optional<std::string> category,
                bool pending = false) { return plaid_transaction(id, "acc-1", amount, date, category, pending); };
    s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 10, 10)}),
           PlaidJson::array({
               t("food-1", 70.25, "2024-03-02", "FOOD_AND_DRINK"), t("food-2", 50.25, "2024-03-10", "FOOD_AND_DRINK"),
               t("food-prev", 100, "2024-02-29", "FOOD_AND_DRINK"), t("food-old", 1000, "2024-01-31", "FOOD_AND_DRINK"),
               t("refund", -15, "2024-03-06", "FOOD_AND_DRINK"), t("zero", 0, "2024-03-06", "FOOD_AND_DRINK"),
               t("none", 30, "2024-03-05", std::nullopt), t("none-prev", 40, "2024-02-10", std::nullopt),
               t("llm", 200, "2024-03-03", std::nullopt), t("travel-prev", 80, "2024-02-15", "TRAVEL"),
               t("income", 500, "2024-03-04", "INCOME"), t("out", 300, "2024-03-04", "TRANSFER_OUT"),
               t("in", 300, "2024-03-04", "TRANSFER_IN"), t("loan", 300, "2024-03-04", "LOAN_PAYMENTS"),
               t("lower", 20, "2024-03-04", "income"), t("pending", 999, "2024-03-07", "GENERAL_MERCHANDISE", true),
               t("future", 60, "2024-03-11", "ENTERTAINMENT"), t("prev-only", 25, "2024-02-29", "MEDICAL"),
               t("dec", 10, "2024-12-01", "FOOD_AND_DRINK"), t("jan", 5, "2025-01-02", "FOOD_AND_DRINK"),
           }));
    // Nothing in the program writes llm_category; a reviewer's category stands in.
    s.exec("UPDATE transactions SET llm_category = 'TRAVEL' WHERE plaid_transaction_id = 'llm'");
    // food-1 still counts as Food & Drink in the answer below, because it has a category_primary;
    // only 'llm', which has none, moves to Travel.
    s.exec("UPDATE transactions SET llm_category = 'TRAVEL' WHERE plaid_transaction_id = 'food-1'");
    {
        auto driver = unlocked({"--clock-start", kMarch10});
        // 1 to 10 March: Travel 200 from the llm row; Food & Drink 70.25 + 50.25 = 120.5, with the
        // refund and the zero row adding nothing; 30 uncategorised as Other; lowercase 'income' 20
        // as Income, while INCOME, the transfers, the loan, the pending row and the row of 11
        // March are left out. February gives 80 and 100, Other gets 0.0, and MEDICAL is not
        // listed.
        EXPECT_EQ(answer_text(*driver, "get_trends"),
                  R"([{"category":"Travel","amount":200.0,"previous_amount":80.0},)"
                  R"({"category":"Food & Drink","amount":120.5,"previous_amount":100.0},)"
                  R"({"category":"Other","amount":30.0,"previous_amount":0.0},)"
                  R"({"category":"Income","amount":20.0,"previous_amount":0.0}])");
        EXPECT_EQ(driver->finish(), 0);
        // The log line records the window used: from the 1st of the month to the clock's own date.
        EXPECT_EQ(occurrences(driver->stderr_text(), "  INFO tavolen_lib::commands::data: get_trends completed "
                                                     "curr_start=2024-03-01 curr_end=2024-03-10 categories=4"),
                  1u)
            << driver->stderr_text();
    }
    {
        // In January the previous month is December of the year before.
        auto driver = unlocked({"--clock-start", "2025-01-15T12:00:00Z"});
        // Only the 5 of 2025-01-02 lies in January 2025; December 2024 holds the 10 of the dec
        // row.
        EXPECT_EQ(answer_text(*driver, "get_trends"),
                  R"([{"category":"Food & Drink","amount":5.0,"previous_amount":10.0}])");
        EXPECT_EQ(driver->finish(), 0);
    }
    {
        // Late on 31 March in New York it is already 1 April in UTC: a new month, nothing spent yet.
        auto driver = unlocked({"--clock-start", "2024-03-31T23:00:00-04:00"}, {{"TZ", "America/New_York"}});
        // Both ends of the window are 1 April, and no transaction falls on it.
        EXPECT_EQ(answer_text(*driver, "get_trends"), "[]");
        EXPECT_EQ(driver->finish(), 0);
        EXPECT_EQ(occurrences(driver->stderr_text(), "get_trends completed curr_start=2024-04-01 curr_end=2024-04-01 "
                                                     "categories=0"),
                  1u);
    }
}

TEST_F(DataCommands, AlertsAreTheTwentyNewestWithTheirTransaction) {
    auto& s = store();
    s.add_item("item-1", "First Bank");
    s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 10, 10)}),
           PlaidJson::array({plaid_transaction("big", "acc-1", 950, "2024-03-05", "TRAVEL", false, "Airline ✈")}));
    {
        auto driver = unlocked();
        // Nothing in the program writes the alert log.
        EXPECT_EQ(answer_text(*driver, "get_alerts"), "[]");
        EXPECT_EQ(driver->finish(), 0);
    }
    store().open();
    // The alert rows must name the transaction by its stored id, which only the store knows.
    auto row = store().pool().fetch_first_row("SELECT id FROM transactions WHERE plaid_transaction_id = 'big'");
    ASSERT_TRUE(row && *row);
    const std::string big = std::get<std::string>((*row)->at(0));
    // Alert i fires at second (i·7) % 22, each from 0 to 21 once because 7 and 22 share no factor.
    // alert-3, at :21, is the only one linked to a stored transaction; alert-5 names a
    // balance-check marker and the rest name rows that are not stored.
    for (int i = 0; i < 22; ++i) {
        char fired[32];
        std::snprintf(fired, sizeof fired, "2024-03-05T10:00:%02d+00:00", (i * 7) % 22);
        const bool matched = i == 3;
        s.exec("INSERT INTO alert_log (id, user_id, alert_type, transaction_id, fired_at) VALUES (?, ?, ?, ?, ?)",
               {"alert-" + std::to_string(i), LOCAL_USER_ID, matched ? "large_charge" : "insufficient_funds",
                matched ? big : (i == 5 ? "__balance_check__" : "removed-" + std::to_string(i)), std::string(fired)});
    }
    // Another user's alert, even with a later time, must not appear.
    s.exec("INSERT INTO alert_log (id, user_id, alert_type, transaction_id, fired_at) VALUES "
           "('other-user', 'someone-else', 'large_charge', ?, '2099-01-01T00:00:00+00:00')",
           {big});
    auto driver = unlocked();
    const std::string text = answer_text(*driver, "get_alerts");
    EXPECT_EQ(driver->finish(), 0);
    const Json alerts = Json::parse(text);
    // 22 alerts belong to this user and only the 20 newest are answered, so :00 and :01 drop out
    // and :02 is the oldest shown.
    ASSERT_EQ(alerts.size(), 20u);
    auto fired = field_of(alerts, "fired_at");
    EXPECT_EQ(fired.front(), "2024-03-05T10:00:21+00:00");
    EXPECT_EQ(fired.back(), "2024-03-05T10:00:02+00:00");
    EXPECT_TRUE(std::is_sorted(fired.rbegin(), fired.rend()));
    // alert-3 fired at :21 and names the stored transaction.
    EXPECT_TRUE(
        text.starts_with(R"([{"id":"alert-3","alert_type":"large_charge","transaction_id":")" + big +
                         R"(","fired_at":"2024-03-05T10:00:21+00:00","merchant_name":"Airline ✈","amount":950.0},)"))
        << text;
    // Every other alert names no stored transaction, so its merchant and amount are null.
    for (std::size_t i = 1; i < alerts.size(); ++i) {
        EXPECT_EQ(alerts[i]["merchant_name"], nullptr);
        EXPECT_EQ(alerts[i]["amount"], nullptr);
    }
}

TEST_F(DataCommands, RecurringStreamsByNextDateUndatedLast) {
    auto& s = store();
    s.add_item("item-1", "First Bank");
    const auto checking = s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    s.add_account({.plaid_account_id = "acc-2", .item_id = "item-1", .name = "Card", .type = "credit"});
    s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 10, 10), plaid_account("acc-2", 0, 0)}),
           PlaidJson::array(), PlaidJson::array({stream("salary", "acc-1", -2500, "2024-03-01")}),
           PlaidJson::array({stream("gym", "acc-1", 50, "2024-03-20"), stream("undated", "acc-1", 9.99, std::nullopt),
                             stream("ended", "acc-1", 10, "2024-03-05", "TOMBSTONED"),
                             stream("card-fee", "acc-2", 5, "2024-02-01")}));
    auto driver = unlocked();
    // Ordered by next date, undated last: card-fee on 1 February, salary on 1 March, ended on 5
    // March, gym on 20 March, then undated; the inflow stream sorts among the outflows.
    const std::vector<std::string> all{"card-fee", "salary", "ended", "gym", "undated"};
    struct Case {
        Json args;
        std::vector<std::string> streams;
    };
    // activeOnly removes only the tombstoned stream; a null key behaves as an absent one, while an
    // unknown or empty accountId matches nothing.
    const std::vector<Case> cases{
        {Json::object(), all},
        {{{"activeOnly", false}}, all},
        {{{"activeOnly", nullptr}, {"accountId", nullptr}}, all},
        {{{"activeOnly", true}}, {"card-fee", "salary", "gym", "undated"}},
        {{{"accountId", checking}}, {"salary", "ended", "gym", "undated"}},
        {{{"accountId", checking}, {"activeOnly", true}}, {"salary", "gym", "undated"}},
        {{{"accountId", "nope"}}, {}},
        {{{"accountId", ""}}, {}},
    };
    for (const auto& c : cases) {
        auto reply = driver->invoke("get_recurring", c.args);
        EXPECT_EQ(field_of(reply["value"], "plaid_stream_id"), c.streams) << c.args.dump() << reply.dump();
    }
    // Index 2 of the active list is gym, after card-fee and salary.
    const Json gym = driver->invoke("get_recurring", Json{{"activeOnly", true}})["value"][2];
    EXPECT_EQ(keys_of(gym), (std::vector<std::string>{"id", "plaid_stream_id", "account_id", "merchant_name",
                                                      "description", "amount", "frequency", "category_primary",
                                                      "category_detailed", "first_date", "last_date",
                                                      "next_expected_date", "is_active", "stream_type", "status",
                                                      "created_at", "updated_at"}));
    EXPECT_EQ(gym["amount"].dump(), "50.0");
    EXPECT_EQ(gym["category_primary"], nullptr);
    EXPECT_EQ(gym["is_active"], true);
    // gym came in the outflow list and is answered as outflow, with is_active true.
    EXPECT_EQ(gym["stream_type"], "outflow");
    EXPECT_EQ(driver->finish(), 0);
}

TEST_F(DataCommands, ABlankMerchantNameFallsBackAsAMissingOneOnEveryCard) {
    auto& s = store();
    s.add_item("item-1", "First Bank");
    s.add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    struct Named {
        const char* stream_id;
        Json merchant, description;
        Json shown_merchant, shown_description;  // as get_recurring answers them
    };
    // An empty or whitespace-only merchant is answered as null, and so is a whitespace-only
    // description; a description is kept when only the merchant is blank.
    const std::vector<Named> names{
        {"empty", "", "GYM MEMBERSHIP", nullptr, "GYM MEMBERSHIP"},
        {"blank", " \t", "  ", nullptr, nullptr},
        {"missing", nullptr, "Water Co", nullptr, "Water Co"},
        {"named", "Netflix", "Netflix.com", "Netflix", "Netflix.com"},
    };
    PlaidJson outflow = PlaidJson::array();
    const char* dates[] = {"2024-03-11", "2024-03-12", "2024-03-13", "2024-03-14"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Amounts of 10, 20, 30 and 40, due from 11 to 14 March, sum to the 100 that the
        // notification shows.
        auto st = stream(names[i].stream_id, "acc-1", 10.0 * double(i + 1), dates[i]);
        st["merchant_name"] = names[i].merchant;
        st["description"] = names[i].description;
        outflow.push_back(st);
    }
    // The charge has an empty merchant name; its alert below must still answer null for the
    // merchant while keeping the amount.
    s.sync("item-1", PlaidJson::array({plaid_account("acc-1", 100000, 100000)}),
           PlaidJson::array({plaid_transaction("charge", "acc-1", 950, "2024-03-05", "TRAVEL", false, "")}),
           PlaidJson::array(), outflow);
    auto row = s.pool().fetch_first_row("SELECT id FROM transactions WHERE plaid_transaction_id = 'charge'");
    ASSERT_TRUE(row && *row);
    s.exec(
        "INSERT INTO alert_log (id, user_id, alert_type, transaction_id, fired_at) VALUES ('alert-1', ?, "
        "'large_charge', ?, '2024-03-05T10:00:00+00:00')",
        {LOCAL_USER_ID, std::get<std::string>((*row)->at(0))});

    auto driver = unlocked({"--clock-start", kMarch10}, {{"TZ", "UTC"}});
    const Json summary = Json::parse(answer_text(*driver, "get_weekly_summary"));
    // In the weekly summary, every blank or missing merchant becomes 'Unknown', with the bills in
    // due-date order.
    EXPECT_EQ(field_of(summary["upcoming_bills"], "merchant_name"),
              (std::vector<std::string>{"Unknown", "Unknown", "Unknown", "Netflix"}));
    const std::string text = summary["notification_text"].get<std::string>();
    // The four names are joined with commas and a final 'and', then followed by the bills' total.
    EXPECT_NE(text.find("\nUnknown, Unknown, Unknown, and Netflix due this week ($100)\n"), std::string::npos) << text;

    const Json streams = driver->invoke("get_recurring")["value"];
    // One stream per named case, in due-date order, which is the order of the names table.
    ASSERT_EQ(streams.size(), names.size()) << streams.dump();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].stream_id);
        EXPECT_EQ(streams[i]["plaid_stream_id"], names[i].stream_id);
        EXPECT_EQ(streams[i]["merchant_name"], names[i].shown_merchant);
        EXPECT_EQ(streams[i]["description"], names[i].shown_description);
    }
    const Json alerts = driver->invoke("get_alerts")["value"];
    ASSERT_EQ(alerts.size(), 1u) << alerts.dump();
    EXPECT_EQ(alerts[0]["merchant_name"], nullptr);
    EXPECT_EQ(alerts[0]["amount"], 950.0);
    EXPECT_EQ(driver->finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
