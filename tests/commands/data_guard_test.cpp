// The frame of the data commands through the driver: decoding before the
// guard, the guard's texts in every session state, bare error strings, and
// the answers to arguments of every wrong kind, with nothing written.
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {
namespace {

// Replies of the fake Plaid server.
using PlaidJson = nlohmann::json;

// A command name with arguments that pass decoding, so each reply shows only what the guard or the
// command itself decides.
struct Invocation {
    const char* command;
    Json args;
};

// Every data command with arguments that decode.
std::vector<Invocation> every_data_command() {
    // Ten commands in this order; ManyCommandsAtOnceAllAnswer relies on get_transaction being at
    // index 2, the only one that fails on an unlocked store because no transaction has the id x.
    return {{"get_accounts", Json::object()},
            {"get_transactions", Json{{"limit", 5}}},
            {"get_transaction", Json{{"id", "x"}}},
            {"get_weekly_summary", Json{{"date", "2024-03-06"}}},
            {"get_forecast", Json::object()},
            {"get_networth_history", Json{{"days", 7}}},
            {"get_summary_history", Json::object()},
            {"get_trends", Json::object()},
            {"get_alerts", Json::object()},
            {"get_recurring", Json{{"activeOnly", true}}}};
}

// Reads the raw reply line through answer_text rather than the parsed reply: the failure must
// appear as a plain string field followed directly by the closing brace.
void expect_every_command_fails_with(DataCommands& t, DriverProcess& driver, const std::string& text) {
    for (const auto& c : every_data_command()) {
        const std::string line = t.answer_text(driver, c.command, c.args);
        // The rejection is the bare message, not an object.
        EXPECT_NE(line.find(R"("ok":false,"error":")" + text + R"("})"), std::string::npos)
            << c.command << ": " << line;
    }
}

TEST_F(DataCommands, GuardAnswersInEverySessionState) {
    // A driver that is never unlocked, so every command first meets the authentication guard.
    DriverProcess driver(options());
    expect_every_command_fails_with(*this, driver, "not authenticated");

    // Decoding comes first: a locked session still gets the framework's rejection.
    EXPECT_EQ(error_of(driver, "get_transaction"),
              "invalid args `id` for command `get_transaction`: command get_transaction missing required key id");
    // A string where an i64 is expected also fails in decoding, still ahead of the guard, and the
    // error quotes the offending value.
    EXPECT_EQ(error_of(driver, "get_transactions", Json{{"limit", "5"}}),
              "invalid args `limit` for command `get_transactions`: invalid type: string \"5\", expected i64");

    // No Plaid credentials: the data commands need only the pool.
    ASSERT_EQ(driver.invoke("unlock_app")["value"], true) << driver.stderr_text();
    // Confirms the unlocked session has no client before the loop; every command but
    // get_transaction then succeeds, and get_transaction reaches the store and reports the unknown
    // id.
    EXPECT_EQ(driver.request(Json{{"query", "session"}})["value"]["plaid_client"], nullptr);
    for (const auto& c : every_data_command())
        EXPECT_EQ(error_of(driver, c.command, c.args), c.command == std::string("get_transaction")
                                                           ? "transaction not found: x"
                                                           : "(ok)")
            << c.command;

    // Locking again must bring back the same guard text, so the guard reads the current session
    // state and not a flag set at unlock.
    EXPECT_EQ(driver.invoke("lock_app")["ok"], true);
    expect_every_command_fails_with(*this, driver, "not authenticated");

    ASSERT_EQ(driver.invoke("unlock_app")["value"], true);
    // With the session unlocked but its pool dropped, the guard reports the database instead of
    // authentication.
    ASSERT_EQ(driver.request(Json{{"state_fault", "drop_pool"}})["ok"], true);
    expect_every_command_fails_with(*this, driver, "database not open");

    // The pool is still dropped when the mutex is poisoned, and every command now answers with the
    // mutex text instead of the database one.
    ASSERT_EQ(driver.request(Json{{"state_fault", "poison_mutex"}})["ok"], true);
    expect_every_command_fails_with(*this, driver, "state mutex poisoned");
    // The idle query and the zero exit code show that the driver still answers and shuts down
    // normally after the poisoned state.
    EXPECT_EQ(driver.request(Json{{"query", "idle"}})["ok"], true);
    EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DataCommands, ManyCommandsAtOnceAllAnswer) {
    // All 40 requests are written before any reply is read, so the driver has to accept them back
    // to back without losing one.
    auto driver = unlocked();
    const auto commands = every_data_command();
    for (int i = 0; i < 40; ++i) {
        // Cycles through the ten commands four times, with i % 10 picking the command.
        const auto& c = commands[static_cast<std::size_t>(i) % commands.size()];
        driver->send_line(Json{{"id", i}, {"invoke", c.command}, {"args", c.args}}.dump());
    }
    // Waits up to 120 seconds for every queued invocation to finish, so each wait_reply below can
    // use a zero timeout.
    EXPECT_EQ(driver->request(Json{{"query", "idle"}}, 120s)["ok"], true);
    for (int i = 0; i < 40; ++i) {
        auto reply = driver->wait_reply(i, 0ms);
        ASSERT_TRUE(reply) << i;
        // Only i % 10 == 2, which is get_transaction with the unknown id x, fails: requests 2, 12,
        // 22 and 32.
        EXPECT_EQ((*reply)["ok"], i % 10 != 2) << reply->dump();
    }
    EXPECT_EQ(driver->finish(), 0);
}

// Builds the framework's decode error text from the key, the command and the decoder's detail.
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

TEST_F(DataCommands, BadArgumentsGetTheirExactAnswerAndWriteNothing) {
    // One item, account and transaction give the commands something to find, and the store a state
    // to snapshot.
    store().add_item("item-1", "First Bank");
    const auto account = store().add_account({.plaid_account_id = "acc-1", .item_id = "item-1", .name = "Checking"});
    store().sync("item-1", PlaidJson::array({FakePlaid::account("acc-1", "Checking", 10.0)}),
                 PlaidJson::array({plaid_transaction("t-1", "acc-1", 12.5, "2024-03-06", "FOOD_AND_DRINK")}));
    // The driver starts before the snapshot is taken, so whatever unlocking writes is already in
    // before; the store is opened only to read it and then closed again.
    auto driver = unlocked({"--clock-start", "2024-03-10T12:00:00Z"});
    store().open();
    const std::string before = store().contents();
    store().close();

    // Two 100 KiB texts, one of letters and one of digits, check that size alone neither breaks
    // decoding nor changes the answer.
    const std::string big(100 * 1024, 'a');
    const std::string big_digits(100 * 1024, '9');
    // As a date this text fails the parser; as an id or a filter it must be taken as an ordinary
    // value.
    const std::string sql = "x' OR '1'='1'; DROP TABLE transactions; --";
    struct Case {
        const char* command;
        Json args;
        std::string answer;  // the error text, or the value's JSON text with "ok:" in front
    };
    // Expected texts are exact. The limit one above the i64 maximum is reported as an invalid
    // value, not an invalid type. Filters compare text: an endDate set to the SQL string still
    // keeps the 2024-03-06 row because 'x' sorts after '2', while a startDate of 100 KiB of nines
    // sorts after every date and matches nothing.
    const std::vector<Case> cases{
        // Wrong JSON types.
        {"get_transaction", Json{{"id", nullptr}},
         invalid("id", "get_transaction", "invalid type: null, expected a string")},
        {"get_transaction", Json{{"id", 7}},
         invalid("id", "get_transaction", "invalid type: integer `7`, expected a string")},
        {"get_transaction", Json{{"id", Json::array({"x"})}},
         invalid("id", "get_transaction", "invalid type: sequence, expected a string")},
        {"get_transactions", Json{{"limit", 10.0}},
         invalid("limit", "get_transactions", "invalid type: floating point `10.0`, expected i64")},
        {"get_transactions", Json::parse(R"({"offset": 1e3})"),
         invalid("offset", "get_transactions", "invalid type: floating point `1000.0`, expected i64")},
        {"get_transactions", Json::parse(R"({"limit": 9223372036854775808})"),
         invalid("limit", "get_transactions", "invalid value: integer `9223372036854775808`, expected i64")},
        {"get_transactions", Json{{"accountId", 5}},
         invalid("accountId", "get_transactions", "invalid type: integer `5`, expected a string")},
        {"get_transactions", Json{{"startDate", true}},
         invalid("startDate", "get_transactions", "invalid type: boolean `true`, expected a string")},
        {"get_transactions", Json{{"endDate", Json::object()}},
         invalid("endDate", "get_transactions", "invalid type: map, expected a string")},
        // The first bad key in parameter order is the one reported.
        {"get_transactions", Json{{"offset", "1"}, {"accountId", 1}},
         invalid("accountId", "get_transactions", "invalid type: integer `1`, expected a string")},
        {"get_networth_history", Json{{"days", 1.5}},
         invalid("days", "get_networth_history", "invalid type: floating point `1.5`, expected i64")},
        {"get_networth_history", Json{{"days", "30"}},
         invalid("days", "get_networth_history", "invalid type: string \"30\", expected i64")},
        {"get_recurring", Json{{"activeOnly", "true"}},
         invalid("activeOnly", "get_recurring", "invalid type: string \"true\", expected a boolean")},
        {"get_recurring", Json{{"activeOnly", 1}},
         invalid("activeOnly", "get_recurring", "invalid type: integer `1`, expected a boolean")},
        {"get_weekly_summary", Json{{"date", 20240306}},
         invalid("date", "get_weekly_summary", "invalid type: integer `20240306`, expected a string")},
        // Malformed dates.
        {"get_weekly_summary", Json{{"date", "2024-02-30"}}, "invalid date '2024-02-30': input is out of range"},
        {"get_weekly_summary", Json{{"date", "2024-13-01"}}, "invalid date '2024-13-01': input is out of range"},
        {"get_weekly_summary", Json{{"date", "2024-03-32"}}, "invalid date '2024-03-32': input is out of range"},
        {"get_weekly_summary", Json{{"date", ""}}, "invalid date '': premature end of input"},
        {"get_weekly_summary", Json{{"date", "2024-03"}}, "invalid date '2024-03': premature end of input"},
        {"get_weekly_summary", Json{{"date", "2024-03-06x"}}, "invalid date '2024-03-06x': trailing input"},
        {"get_weekly_summary", Json{{"date", "2024-03-06T00:00:00Z"}},
         "invalid date '2024-03-06T00:00:00Z': trailing input"},
        {"get_weekly_summary", Json{{"date", "2024/03/06"}},
         "invalid date '2024/03/06': input contains invalid characters"},
        {"get_weekly_summary", Json{{"date", "99999-01-01"}},
         "invalid date '99999-01-01': input contains invalid characters"},
        {"get_weekly_summary", Json{{"date", "March 6"}}, "invalid date 'March 6': input contains invalid characters"},
        // A week reaching out of the four-digit years: all of year 0000, and
        // the last week of 9999, which ends on 10000-01-02.
        {"get_weekly_summary", Json{{"date", "0000-01-01"}}, "invalid date '0000-01-01': input is out of range"},
        {"get_weekly_summary", Json{{"date", "0000-12-31"}}, "invalid date '0000-12-31': input is out of range"},
        {"get_weekly_summary", Json{{"date", "0-6-15"}}, "invalid date '0-6-15': input is out of range"},
        {"get_weekly_summary", Json{{"date", "9999-12-27"}}, "invalid date '9999-12-27': input is out of range"},
        {"get_weekly_summary", Json{{"date", "9999-12-31"}}, "invalid date '9999-12-31': input is out of range"},
        {"get_weekly_summary", Json{{"date", " 2024-03-06"}},
         "invalid date ' 2024-03-06': input contains invalid characters"},
        {"get_weekly_summary", Json{{"date", sql}}, "invalid date '" + sql + "': input contains invalid characters"},
        {"get_weekly_summary", Json{{"date", big}}, "invalid date '" + big + "': input contains invalid characters"},
        {"get_weekly_summary", Json{{"date", big_digits}},
         "invalid date '" + big_digits + "': input contains invalid characters"},
        // SQL metacharacters and huge texts are values like any other.
        {"get_transaction", Json{{"id", sql}}, "transaction not found: " + sql},
        {"get_transaction", Json{{"id", big}}, "transaction not found: " + big},
        {"get_transactions", Json{{"accountId", sql}}, "ok:[]"},
        {"get_transactions", Json{{"accountId", big}}, "ok:[]"},
        {"get_transactions", Json{{"startDate", big_digits}}, "ok:[]"},
        {"get_transactions", Json{{"endDate", sql}}, "ok:1"},
        {"get_recurring", Json{{"accountId", sql}}, "ok:[]"},
        {"get_recurring", Json{{"accountId", big}}, "ok:[]"},
        // Keys the command does not declare are ignored.
        {"get_accounts", Json{{"userId", "someone else"}}, "ok:1"},
        {"get_transactions", Json{{"account_id", "nothing"}, {"LIMIT", 0}}, "ok:1"},
    };
    // Every case runs on the same driver, so a write by any one of them would show up in the final
    // contents comparison.
    for (const auto& c : cases) {
        auto reply = driver->invoke(c.command, c.args);
        // Long expected texts are cut to 200 characters for failure messages only; the comparison
        // itself uses the whole text.
        const std::string shown = c.answer.size() > 200 ? c.answer.substr(0, 200) + "..." : c.answer;
        // An 'ok:' case checks only the row count, read by stoul (for example 'ok:1' gives 1), or
        // an exact empty list for '[]'.
        if (c.answer.starts_with("ok:")) {
            ASSERT_EQ(reply["ok"], true) << c.command << " " << shown << " " << reply.dump().substr(0, 300);
            const std::string expected = c.answer.substr(3);
            if (expected == "[]") EXPECT_EQ(reply["value"].dump(), "[]") << c.command << " " << shown;
            else EXPECT_EQ(reply["value"].size(), std::stoul(expected)) << c.command << " " << shown;
        } else {
            EXPECT_EQ(reply["ok"], false) << c.command << " " << shown;
            // Compares the error with the expected string directly, so an error that is not a
            // string, such as an object, fails.
            EXPECT_TRUE(reply["error"] == c.answer) << c.command << " " << shown << " got "
                                                    << reply["error"].dump().substr(0, 300);
        }
    }
    // The driver must exit before the store is reopened, so the store is read as the driver left
    // it.
    EXPECT_EQ(driver->finish(), 0);
    store().open();
    // Equal contents show that none of the cases wrote anything, refused summaries included.
    EXPECT_EQ(store().contents(), before);
    // The account still holds exactly its one synced transaction.
    EXPECT_EQ(store().count("SELECT count(*) FROM transactions WHERE account_id = ?", {account}), 1);
}

}  // namespace
}  // namespace tavolen::testing
