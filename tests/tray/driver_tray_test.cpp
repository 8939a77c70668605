// The tray, the popover and deep links through the test driver's inputs, as
// the end-to-end tests of the pages drive them.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

DriverProcess::Options in(const TempDir& dir) {
    DriverProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir / "data").string()},
             {"XDG_CONFIG_HOME", (dir / "config").string()},
             {"NO_COLOR", "1"}};
    return o;
}

TEST(DriverTray, DeepLinksArriveAsEventsAndLogWithoutTheirSecrets) {
    TempDir dir;
    DriverProcess driver(in(dir));
    auto opened = driver.request(Json{{"open_urls",
                                       {"tavolen://link-complete?public_token=public-sandbox-abc&institution_id=ins_1"
                                        "&institution_name=Big%20Bank",
                                        "tavolen://link-complete?mode=update&item_id=item-7"}}});
    EXPECT_EQ(opened["ok"], true);
    auto link = driver.wait_event("plaid-link-complete");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->dump(),
              R"({"institution_id":"ins_1","institution_name":"Big Bank","public_token":"public-sandbox-abc"})");
    auto update = driver.wait_event("plaid-update-complete");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->dump(), R"({"item_id":"item-7"})");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    EXPECT_NE(log.find("INFO tavolen_lib: RunEvent::Opened received URL: tavolen://link-complete\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Emitting plaid-link-complete event (institution_id=Some(\"ins_1\"), "
                       "institution_name=Some(\"Big Bank\"))"),
              std::string::npos);
    EXPECT_EQ(log.find("public-sandbox-abc"), std::string::npos);
}

TEST(DriverTray, LeftClickShowsThePopoverBelowTheIconAndTheQueryTellsIt) {
    TempDir dir;
    DriverProcess driver(in(dir));
    auto ui = driver.query_ui()["value"];
    EXPECT_EQ(ui["tooltip"], "Tavolen");
    EXPECT_EQ(ui["popover"]["visible"], false);

    EXPECT_EQ(driver.request(Json{{"tray", "right_click"}, {"x", 700}, {"y", 10}})["ok"], true);
    EXPECT_EQ(driver.query_ui()["value"]["popover"]["visible"], false);

    EXPECT_EQ(driver.request(Json{{"tray", "left_click"}, {"x", 700}, {"y", 10}})["ok"], true);
    ui = driver.query_ui()["value"];
    EXPECT_EQ(ui["popover"]["visible"], true);
    EXPECT_EQ(ui["popover"]["focused"], true);
    EXPECT_EQ(ui["popover"]["x"], 540);
    EXPECT_EQ(ui["popover"]["y"], 32);
    EXPECT_EQ(ui["main"]["focused"], false);

    driver.request(Json{{"tray", "left_click"}, {"x", 700}, {"y", 10}});
    EXPECT_EQ(driver.query_ui()["value"]["popover"]["visible"], false);
    EXPECT_EQ(driver.finish(), 0);
}

TEST(DriverTray, MenuOpensTheDashboardTogglesLaunchAtLoginAndQuits) {
    TempDir dir;
    const auto entry = dir / "config" / "autostart" / "com.tavolen.app.desktop";
    DriverProcess driver(in(dir));
    driver.request(Json{{"close", "main"}});
    EXPECT_EQ(driver.query_ui()["value"]["main"]["visible"], false);
    driver.request(Json{{"menu", "open_dashboard"}});
    EXPECT_EQ(driver.query_ui()["value"]["main"]["visible"], true);

    driver.request(Json{{"menu", "launch_at_login"}});
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(driver.invoke("plugin:autostart|is_enabled")["value"], true);
    driver.request(Json{{"menu", "launch_at_login"}});
    EXPECT_FALSE(std::filesystem::exists(entry));

    driver.send_line(R"({"id":"q","menu":"quit"})");
    EXPECT_EQ(driver.finish(), 0);
    EXPECT_FALSE(driver.running());
}

TEST(DriverTray, ReopenWithNothingVisibleBringsBackMain) {
    TempDir dir;
    DriverProcess driver(in(dir));
    driver.request(Json{{"close", "main"}});
    driver.request(Json{{"reopen", true}});
    auto ui = driver.query_ui()["value"];
    EXPECT_EQ(ui["main"]["visible"], true);
    EXPECT_EQ(ui["main"]["focused"], true);
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
