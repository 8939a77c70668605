// Launch at login, and the driver's own start-up options and queries.

#include <gtest/gtest.h>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- launch at login -------------------------------------------------------

TEST_F(DriverSession, AutolaunchTogglesTheAutostartEntry) {
    // No installation defaults are needed: autolaunch works without an unlock.
    DriverProcess driver(options());
    const auto entry = config_home_ / "autostart" / "com.tavolen.app.desktop";
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], false);
    // Enabling writes a desktop entry under the config home's autostart directory, and the status
    // reads its presence.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", true}})["ok"], true);
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], true);
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("Exec=\"" + driver_executable().string() + "\"\n"), std::string::npos) << text;
    // Enabling again while already on must also succeed. The log check counts two updates for the
    // two enabling calls.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", true}})["ok"], true);
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", false}})["ok"], true);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(driver.invoke("get_autolaunch_status")["value"], false);
    // Disabling when the entry is already gone must also succeed.
    EXPECT_EQ(driver.invoke("set_autolaunch", Json{{"enabled", false}})["ok"], true);
    // A string where a boolean is expected is refused.
    auto bad = driver.invoke("set_autolaunch", Json{{"enabled", "yes"}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    EXPECT_EQ(occurrences(log, "set_autolaunch: autolaunch updated enabled=true"), 2u) << log;
    // Only one status query was made while autolaunch was enabled.
    EXPECT_EQ(occurrences(log, "get_autolaunch_status enabled=true"), 1u) << log;
}

// ---- driver start-up -------------------------------------------------------

TEST_F(DriverSession, UnreadableCaFileStopsTheDriverAtStart) {
    // Two CA files that cannot be read: a path that does not exist, and the temporary directory
    // itself.
    for (const auto& file : {dir_ / "missing.pem", dir_.path()}) {
        SCOPED_TRACE(file.string());
        DriverProcess driver(options({"--plaid-base-url", "https://127.0.0.1:9", "--plaid-ca-file", file.string()}));
        // The driver exits at start-up with 101, before it serves any request.
        EXPECT_EQ(driver.finish(), 101);
        EXPECT_NE(driver.stderr_text().find("cannot read --plaid-ca-file " + file.string() + ": "),
                  std::string::npos)
            << driver.stderr_text();
    }
}

TEST_F(DriverSession, ReadableCaFileIsAcceptedAndTheHttpsAddressReachesThePlaidClient) {
    const auto ca = dir_ / "ca.pem";
    // The shared test CA's certificate, written as the PEM file the driver must load.
    std::ofstream(ca) << TestPki::shared().ca_pem;
    DriverProcess driver(options({"--installation-defaults", defaults_.string(), "--plaid-base-url",
                                  "https://127.0.0.1:9443", "--plaid-ca-file", ca.string()}));
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true) << driver.stderr_text();
    EXPECT_EQ(session_of(driver)["plaid_client"]["base_url"], "https://127.0.0.1:9443");
    EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DriverSession, UnknownQueryNamesTheKnownOnes) {
    DriverProcess driver(options());
    auto answer = driver.request(Json{{"query", "nothing"}});
    // The error lists every query name the driver accepts.
    EXPECT_EQ(answer["error"], "unknown query: expected ui, session, plugins, commands, opened_urls or idle");
    EXPECT_EQ(session_of(driver).dump(),
              R"({"unlocked":false,"plaid_client":null,"simplefin_client":false})");
    EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace tavolen::testing
