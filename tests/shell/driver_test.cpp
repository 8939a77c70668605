// The test driver as other tests use it: a child process speaking JSON lines.
#include <gtest/gtest.h>

#include <regex>

#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

// Points XDG_DATA_HOME at the test's temporary directory, so each driver's data lives only there.
DriverProcess::Options in(const TempDir& dir, std::vector<std::string> args = {}) {
    DriverProcess::Options o;
    o.args = std::move(args);
    o.env = {{"XDG_DATA_HOME", dir.path().string()}, {"NO_COLOR", "1"}};
    return o;
}

// The helper ids start at 1000000, as the first reply shows. Unknown commands get the command
// table's not-found text. "plugin:process|exit" is refused with an error naming it.
TEST(Driver, AnswersInvocationsQueriesAndBadLinesThenExitsZeroAtEndOfInput) {
    TempDir dir;
    DriverProcess driver(in(dir));
    auto loaded = driver.invoke("plugin:app|page_loaded", Json{{"path", "/"}});
    EXPECT_EQ(loaded.dump(), R"({"id":1000000,"ok":true,"value":null})");

    auto unknown = driver.invoke("Is_Authenticated");
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["error"], "Command Is_Authenticated not found");

    auto refused = driver.invoke("plugin:process|exit", Json{{"code", 0}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("plugin:process|exit"), std::string::npos);

    auto ui = driver.query_ui();
    ASSERT_EQ(ui["ok"], true);
    EXPECT_EQ(ui["value"]["main"]["visible"], true);
    EXPECT_EQ(ui["value"]["main"]["focused"], true);
    EXPECT_TRUE(ui["value"].contains("tooltip"));
    EXPECT_TRUE(ui["value"].contains("popover"));

    // Malformed lines each get a reply with ok false: a non-string invoke, args given as an array,
    // and a line with neither invoke nor query. A line with no readable id is answered under a
    // null id.
    driver.send_line("this is not json");
    driver.send_line(R"({"id":"s1","invoke":7})");
    driver.send_line(R"({"id":"s2","invoke":"plugin:app|page_loaded","args":[1]})");
    driver.send_line(R"({"id":"s3","what":"ever"})");
    driver.send_line("");
    for (const char* id : {"s1", "s2", "s3"}) {
        auto r = driver.wait_reply(id);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ((*r)["ok"], false) << id;
        EXPECT_TRUE((*r)["error"].is_string());
    }
    auto null_id = driver.wait_reply(nullptr);
    ASSERT_TRUE(null_id);
    EXPECT_EQ((*null_id)["ok"], false);

    // End of input ends the process with status 0. No stray lines means standard output held only
    // replies.
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_TRUE(driver.stray_lines().empty());
    // Logs go to standard error in the program's format, never to standard output.
    std::regex start_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO tavolen_lib: Tavolen starting up)");
    EXPECT_TRUE(std::regex_search(driver.stderr_text(), start_line)) << driver.stderr_text();
}

// Well-formed tray, menu and URL inputs are acknowledged. The wrong shapes are refused: an unknown
// tray action, a non-numeric coordinate, and open_urls given as a string rather than an array.
TEST(Driver, TrayMenuAndUrlInputsAreAcceptedBeforeAnythingHandlesThem) {
    TempDir dir;
    DriverProcess driver(in(dir));
    EXPECT_EQ(driver.request(Json{{"open_urls", Json::array({"tavolen://sync"})}})["ok"], true);
    EXPECT_EQ(driver.request(Json{{"tray", "left_click"}, {"x", 100}, {"y", 5}})["ok"], true);
    EXPECT_EQ(driver.request(Json{{"menu", "open_dashboard"}})["ok"], true);
    EXPECT_EQ(driver.request(Json{{"tray", "wiggle"}})["ok"], false);
    EXPECT_EQ(driver.request(Json{{"tray", "left_click"}, {"x", "a"}})["ok"], false);
    EXPECT_EQ(driver.request(Json{{"open_urls", "tavolen://sync"}})["ok"], false);
    EXPECT_EQ(driver.finish(), 0);
}

// Closing the main window hides and unfocuses it, but the driver keeps answering and still exits
// 0.
TEST(Driver, ClosingTheMainWindowHidesIt) {
    TempDir dir;
    DriverProcess driver(in(dir));
    EXPECT_EQ(driver.request(Json{{"close", "main"}})["ok"], true);
    auto ui = driver.query_ui();
    EXPECT_EQ(ui["value"]["main"]["visible"], false);
    EXPECT_EQ(ui["value"]["main"]["focused"], false);
    EXPECT_EQ(driver.finish(), 0);
}

TEST(Driver, ReportsPluginsInRegistrationOrder) {
    TempDir dir;
    DriverProcess driver(in(dir));
    auto plugins = driver.request(Json{{"query", "plugins"}});
    EXPECT_EQ(plugins["value"].dump(), R"(["opener","positioner","autostart","updater","process"])");
    EXPECT_EQ(driver.finish(), 0);
}

// Options are taken both as "--opt value" and as "--opt=value". An unknown option, or one missing
// its value, ends with status 2 and a message on standard error.
TEST(Driver, AcceptsItsOptionsAndRefusesUnknownOnes) {
    TempDir dir;
    {
        DriverProcess driver(in(dir, {"--plaid-base-url", "http://127.0.0.1:1", "--plaid-ca-file=/dev/null",
                                      "--installation-defaults", "/nonexistent", "--auth", R"(["ok"])"}));
        EXPECT_EQ(driver.invoke("plugin:app|page_loaded")["ok"], true);
        EXPECT_EQ(driver.finish(), 0);
    }
    {
        DriverProcess driver(in(dir, {"--frobnicate"}));
        EXPECT_EQ(driver.finish(), 2);
        EXPECT_NE(driver.stderr_text().find("unknown option --frobnicate"), std::string::npos);
    }
    {
        DriverProcess driver(in(dir, {"--auth"}));
        EXPECT_EQ(driver.finish(), 2);
        EXPECT_NE(driver.stderr_text().find("needs a value"), std::string::npos);
    }
}

// All 200 lines are written before any reply is read, so replies are matched by id. Only the odd
// ids name a real command and succeed.
TEST(Driver, ManyConcurrentRequestsEachGetTheirAnswer) {
    TempDir dir;
    DriverProcess driver(in(dir));
    for (int i = 0; i < 200; ++i)
        driver.send_line(Json{{"id", i}, {"invoke", i % 2 ? "plugin:app|page_loaded" : "missing"}}.dump());
    for (int i = 0; i < 200; ++i) {
        auto r = driver.wait_reply(i);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ((*r)["ok"], i % 2 == 1);
    }
    EXPECT_EQ(driver.finish(), 0);
}

// The first idle query, with nothing running, is answered at once.
TEST(Driver, IdleIsAnsweredOnlyOnceTheRunningTasksHaveAnswered) {
    TempDir dir;
    // The prompt holds the unlock task for a while; nothing else runs.
    DriverProcess driver(in(dir, {"--auth", R"([{"ok": true, "delay_ms": 1500}])"}));
    auto quiet = driver.request(Json{{"query", "idle"}});
    EXPECT_EQ(quiet.dump(), R"({"id":1000000,"ok":true})");
    driver.send_line(R"({"id":"unlock","invoke":"unlock_app","args":{}})");
    driver.send_line(R"({"id":"idle","query":"idle"})");
    // Idle is answered only after the delayed unlock task has answered. The unlock reply is
    // therefore already buffered, and a zero wait finds it.
    auto idle = driver.wait_reply("idle", 60s);
    ASSERT_TRUE(idle);
    EXPECT_EQ((*idle)["ok"], true);
    // The unlock's answer (whatever it is without a keyring) came first.
    EXPECT_TRUE(driver.wait_reply("unlock", 0ms));
    EXPECT_EQ(driver.finish(), 0);
}

// Dropping the pool leaves commands answering, with is_authenticated false. Once the mutex is
// poisoned, both commands and further fault requests answer "state mutex poisoned", so drop_pool
// is exercised first.
TEST(Driver, StateFaultsPoisonTheMutexOrDropThePool) {
    TempDir dir;
    DriverProcess driver(in(dir));
    EXPECT_EQ(driver.request(Json{{"state_fault", "drop_pool"}})["ok"], true);
    EXPECT_EQ(driver.invoke("is_authenticated")["value"], false);
    auto unknown = driver.request(Json{{"state_fault", "melt"}});
    EXPECT_EQ(unknown["error"], "unknown state_fault: expected poison_mutex or drop_pool");
    EXPECT_EQ(driver.request(Json{{"state_fault", "poison_mutex"}})["ok"], true);
    EXPECT_EQ(driver.invoke("is_authenticated")["error"], "state mutex poisoned");
    EXPECT_EQ(driver.request(Json{{"state_fault", "drop_pool"}})["error"], "state mutex poisoned");
    EXPECT_EQ(driver.finish(), 0);
}

// An unparsable --clock-start ends with status 101, unlike the status 2 used for option errors.
TEST(Driver, ClockStartMustBeAnRfc3339Time) {
    TempDir dir;
    DriverProcess driver(in(dir, {"--clock-start", "yesterday"}));
    EXPECT_EQ(driver.finish(), 101);
    EXPECT_NE(driver.stderr_text().find("--clock-start: not an RFC 3339 time: yesterday"), std::string::npos)
        << driver.stderr_text();
}

// Its effect on the store (a snapshot per moved day) is the seeding of the
// real-app tests' synced store; here, what the request accepts.
TEST(Driver, ClockRequestTakesOnlyAnRfc3339Time) {
    TempDir dir;
    DriverProcess driver(in(dir));
    EXPECT_EQ(driver.request(Json{{"clock", "2025-03-12T15:00:00Z"}})["ok"], true);
    for (const Json& bad : {Json("tomorrow"), Json("2025-03-12"), Json(1741791600), Json(nullptr)}) {
        auto refused = driver.request(Json{{"clock", bad}});
        EXPECT_EQ(refused["ok"], false) << bad;
        EXPECT_EQ(refused["error"], "malformed request: `clock` must be an RFC 3339 time") << bad;
    }
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
