// The real program, twice: the second launch hands its arguments to the
// running instance and ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

bool wait_for_log(const DriverProcess& p, const std::string& needle, std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (p.stderr_text().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

DriverProcess::Options app(const TempDir& dir, std::vector<std::string> args = {}) {
    DriverProcess::Options o;
    o.executable = TAVOLEN_APP_PATH;
    o.args = std::move(args);
    o.env = {{"XDG_DATA_HOME", (dir / "data").string()},
             {"XDG_CACHE_HOME", (dir / "cache").string()},
             {"XDG_CONFIG_HOME", (dir / "config").string()}};
    return o;
}

TEST(SingleInstance, SecondLaunchReachesTheRunningInstance) {
    TempDir dir;
    DriverProcess first(app(dir));
    ASSERT_TRUE(wait_for_log(first, "Page loaded path=/\n")) << first.stderr_text();

    DriverProcess second(app(dir, {"tavolen://sync"}));
    EXPECT_EQ(second.finish(60s), 0) << second.stderr_text();
    EXPECT_TRUE(wait_for_log(first, "tavolen://sync", 20s)) << first.stderr_text();
    // The second process built no windows of its own.
    EXPECT_EQ(second.stderr_text().find("Page loaded"), std::string::npos);

    DriverProcess third(app(dir));
    EXPECT_EQ(third.finish(60s), 0) << third.stderr_text();
    EXPECT_TRUE(first.running()) << first.stderr_text();
    first.finish(1s);  // the app does not read its input; it is ended here
}

}  // namespace
}  // namespace tavolen::testing
