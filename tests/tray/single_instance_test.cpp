// The real program twice on one desktop session: the second start hands its
// tavolen:// link to the running one and ends, and the link becomes the event
// in the running instance. Runs under Xvfb on a private session bus.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

using namespace std::chrono_literals;

DriverProcess::Options tavolen_in(const TempDir& dir, std::vector<std::string> args = {}) {
    DriverProcess::Options o;
    o.executable = TAVOLEN_APP_PATH;
    o.args = std::move(args);
    o.env = {{"XDG_DATA_HOME", (dir / "data").string()},
             {"XDG_CONFIG_HOME", (dir / "config").string()},
             {"XDG_CACHE_HOME", (dir / "cache").string()},
             {"NO_COLOR", "1"},
             {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
             {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    return o;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(SingleInstance, SecondStartForwardsItsLinkToTheRunningInstance) {
    TempDir dir;
    DriverProcess first(tavolen_in(dir));
    auto log_has = [&](const std::string& text) { return first.stderr_text().find(text) != std::string::npos; };
    ASSERT_TRUE(wait_for([&] { return log_has("Tavolen starting up"); }, 60s)) << first.stderr_text();
    // The first instance owns the application's name once its loop runs.
    ASSERT_TRUE(wait_for([&] { return log_has("Tray icon") || log_has("StatusNotifierWatcher"); }, 60s))
        << first.stderr_text();

    const std::string link = "tavolen://link-complete?public_token=public-sandbox-42&institution_id=ins_9";
    DriverProcess second(tavolen_in(dir, {link}));
    EXPECT_EQ(second.finish(60s), 0) << second.stderr_text();
    EXPECT_TRUE(first.running());

    ASSERT_TRUE(wait_for([&] { return log_has("Emitting plaid-link-complete event"); }, 30s)) << first.stderr_text();
    EXPECT_TRUE(log_has("RunEvent::Opened received URL: tavolen://link-complete\n"));
    EXPECT_TRUE(log_has("Emitting plaid-link-complete event (institution_id=Some(\"ins_9\"), institution_name=None)"));
    EXPECT_FALSE(log_has("public-sandbox-42"));
    EXPECT_FALSE(log_has("Failed to emit"));
    // The second start only forwarded: it logged no start of a session of its own.
    EXPECT_EQ(second.stderr_text().find("RunEvent::Opened"), std::string::npos);

    kill(first.pid(), SIGTERM);
    first.finish(30s);
}

}  // namespace
}  // namespace tavolen::testing
