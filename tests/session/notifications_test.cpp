// The weekly notification: stored request, user timer, installed-copy rule
// and the notification mode, against mocked user manager and Notifications
// services on a private session bus.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "dbus_mock.hpp"
#include "log/log.hpp"
#include "notifications/installed_copy.hpp"
#include "notifications/notification_request.hpp"
#include "notifications/schedule.hpp"
#include "notifications/show_notification.hpp"
#include "notifications/user_timer.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib::notifications {
namespace {

using testing::Bus;
using testing::DbusMock;
using testing::run_command;

// Reads the whole file in binary mode; a missing file leaves the stream failed and yields an empty
// string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Resolves the running test binary through the proc link, so comparisons against desktop entries
// use its canonical path.
std::filesystem::path self_executable() { return std::filesystem::canonical("/proc/self/exe"); }

// Creates the directory first, then writes a minimal entry named com.tavolen.app.desktop whose
// Exec line is the given text verbatim.
void write_desktop_entry(const std::filesystem::path& dir, const std::string& exec) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "com.tavolen.app.desktop") << "[Desktop Entry]\nType=Application\nName=Tavolen\nExec=" << exec
                                                   << "\n";
}

class WeeklyNotification : public ::testing::Test {
protected:
    // Makes this binary an installed copy: the "first" directory holds an entry whose Exec is the
    // quoted binary path plus a field code. Data, unit and share directories all sit under the
    // temporary directory, so each test starts from nothing.
    ScheduleEnvironment installed_environment() {
        write_desktop_entry(apps_ / "first", "\"" + self_executable().string() + "\" %u");
        return {self_executable(), {apps_ / "first"}, dir_ / "data", dir_ / "units", timer_stamp_file(dir_ / "share")};
    }
    // The data directory must exist before scheduling; UnwritableDataDirectoryIsAWarning swaps in
    // one that does not, to make storing fail.
    void SetUp() override { std::filesystem::create_directories(dir_ / "data"); }

    tavolen::testing::TempDir dir_;
    // Declared after dir_, so dir_ is already constructed when this initializer uses it.
    std::filesystem::path apps_ = dir_ / "apps";
};

TEST_F(WeeklyNotification, NotAnInstalledCopySchedulesNothing) {
    auto environment = installed_environment();
    // An empty list and a list naming a missing directory both leave no entry to match, so
    // scheduling logs one Info line and writes neither the request nor the unit directory.
    for (const std::vector<std::filesystem::path>& dirs :
         {std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{apps_ / "missing"}}) {
        environment.application_dirs = dirs;
        tavolen::log::Capture capture;
        schedule_weekly_notification("body", environment);
        auto events = capture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].message, "schedule_weekly_notification: skipped (no app bundle — dev build)");
        EXPECT_EQ(events[0].level, tavolen::log::Level::Info);
        EXPECT_FALSE(std::filesystem::exists(request_path(environment.data_dir)));
        EXPECT_FALSE(std::filesystem::exists(environment.unit_dir));
    }
}

TEST_F(WeeklyNotification, InstalledCopyRuleFollowsTheFirstEntryFound) {
    // The first entry found decides: with "a" listed first its other program wins and the result
    // is false; in the second call "none" does not exist, so "b" is found first and matches.
    write_desktop_entry(apps_ / "a", "/bin/true");
    write_desktop_entry(apps_ / "b", self_executable().string());
    EXPECT_FALSE(is_installed_copy(self_executable(), {apps_ / "a", apps_ / "b"}));
    EXPECT_TRUE(is_installed_copy(self_executable(), {apps_ / "none", apps_ / "b", apps_ / "a"}));
    // Even an entry whose program can be found nowhere is the first one found, and it hides the
    // matching "b" behind it.
    write_desktop_entry(apps_ / "c", "not-a-program-anywhere %u");
    EXPECT_FALSE(is_installed_copy(self_executable(), {apps_ / "c", apps_ / "b"}));
}

TEST_F(WeeklyNotification, ScheduleStoresTheRequestAndInstallsTheTimer) {
    auto systemd = testing::start_user_manager();
    auto environment = installed_environment();
    // The body mixes markup, a shell substitution, a newline and a percent specifier; none of it
    // may reach the unit files, which only point at the stored request.
    const std::string body = "Spent $120 <b>this</b> week & \"more\"\n$(touch /tmp/x) %h";
    tavolen::log::Capture capture;
    schedule_weekly_notification(body, environment);

    auto lines = capture.find("Monday 8am notification scheduled");
    ASSERT_EQ(lines.size(), 1u) << (capture.events().empty() ? "" : capture.events().back().message);
    EXPECT_EQ(*lines[0].field("id"), "tavolen-weekly");
    EXPECT_EQ(*lines[0].field("weekday"), "2");
    EXPECT_EQ(*lines[0].field("hour"), "8");

    auto request = load_request(environment.data_dir);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->identifier, "tavolen-weekly");
    EXPECT_EQ(request->title, "Tavolen Weekly Summary");
    EXPECT_EQ(request->body, body);
    struct stat info {};
    ASSERT_EQ(stat(request_path(environment.data_dir).c_str(), &info), 0);
    // The request file is private: permission bits 0600 once the file-type bits are masked off.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string timer = read_file(environment.unit_dir / "tavolen-weekly.timer");
    const std::string service = read_file(environment.unit_dir / "tavolen-weekly.service");
    EXPECT_NE(timer.find("OnCalendar=Mon *-*-* 08:00:00\n"), std::string::npos);
    EXPECT_NE(service.find(self_executable().string()), std::string::npos);
    EXPECT_NE(service.find("--show-weekly-notification"), std::string::npos);
    // Neither unit carries "120" or "touch" from the body, so the service must read the body from
    // the stored request when it runs.
    for (const std::string& unit : {timer, service}) {
        EXPECT_EQ(unit.find("120"), std::string::npos);
        EXPECT_EQ(unit.find("touch"), std::string::npos);
    }

    // After writing the units, the manager is asked exactly once each to reload, enable the timer
    // and start the timer.
    EXPECT_EQ(systemd->calls("Reload").size(), 1u);
    auto enabled = systemd->calls("EnableUnitFiles");
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_NE(enabled[0].find("tavolen-weekly.timer"), std::string::npos);
    auto started = systemd->calls("StartUnit");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].find("tavolen-weekly.timer"), std::string::npos);

    // verify answers success even for a key it ignores; what it says goes to
    // standard error, and a clean pair of units makes it say nothing.
    bool ok = false;
    // sh runs verify with the timer path as "$0" and merges standard error into the captured
    // output, so any warning makes the output non-empty.
    std::string verify = run_command({"sh", "-c", "exec systemd-analyze verify --user \"$0\" 2>&1",
                                      (environment.unit_dir / "tavolen-weekly.timer").string()},
                                     &ok);
    EXPECT_TRUE(ok) << verify;
    EXPECT_EQ(verify, "");
    // Asking systemd to normalize kOnCalendar confirms it parses the expression as Mondays at
    // 08:00.
    std::string calendar = run_command({"systemd-analyze", "calendar", std::string(kOnCalendar)}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(calendar.find("Normalized form: Mon *-*-* 08:00:00"), std::string::npos) << calendar;
}

TEST_F(WeeklyNotification, ReplacingRewritesTheRequestAndKeepsOne) {
    auto systemd = testing::start_user_manager();
    auto environment = installed_environment();
    schedule_weekly_notification("first week", environment);
    schedule_weekly_notification("second week", environment);
    auto request = load_request(environment.data_dir);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, "second week");
    // Counting entries catches a temporary file left behind by writing the request; exactly the
    // one request file may remain.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(environment.data_dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left behind
    // Each schedule reloads the manager once, so two calls give two reloads.
    EXPECT_EQ(systemd->calls("Reload").size(), 2u);
}

// The user manager keeps a persistent timer's last run in its stamp file: a
// rewrite after each unlock or sync must neither lose it (the missed Monday
// would not come) nor start the timer afresh (it would come a second time).
TEST_F(WeeklyNotification, ReplacingKeepsTheTimersLastRun) {
    auto systemd = testing::start_user_manager();
    auto environment = installed_environment();
    std::filesystem::create_directories(environment.timer_stamp.parent_path());
    std::ofstream(environment.timer_stamp).close();
    // Backdating the stamp by nine days makes any rewrite that touched, removed or recreated it
    // show up as a different time.
    const auto last_run = std::filesystem::last_write_time(environment.timer_stamp) - std::chrono::hours(24 * 9);
    std::filesystem::last_write_time(environment.timer_stamp, last_run);

    schedule_weekly_notification("first week", environment);
    schedule_weekly_notification("second week", environment);
    ASSERT_TRUE(std::filesystem::exists(environment.timer_stamp));
    EXPECT_EQ(std::filesystem::last_write_time(environment.timer_stamp), last_run);
    // Each of these calls could stop, restart, disable or reset the timer, so none may happen on a
    // rewrite.
    for (const char* method : {"StopUnit", "RestartUnit", "TryRestartUnit", "ReloadOrRestartUnit", "DisableUnitFiles",
                               "ReenableUnitFiles", "CleanUnit"})
        EXPECT_TRUE(systemd->calls(method).empty()) << method;
    // Each schedule starts the timer once; starting an already active timer keeps its last run,
    // and the service itself is never named.
    auto started = systemd->calls("StartUnit");
    ASSERT_EQ(started.size(), 2u);
    for (const auto& call : started) {
        EXPECT_NE(call.find("\"tavolen-weekly.timer\""), std::string::npos) << call;
        EXPECT_EQ(call.find(".service"), std::string::npos) << call;  // the service never runs on a rewrite
    }
}

TEST_F(WeeklyNotification, MissingUserManagerIsAWarningAfterTheRequestIsStored) {
    // No user manager is started here: the request is stored first, then the timer step fails at
    // Reload, so the warning names Reload and the success line never appears.
    auto environment = installed_environment();
    tavolen::log::Capture capture;
    schedule_weekly_notification("body", environment);
    auto warnings = capture.find("schedule_weekly_notification: failed to install the timer");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].field("error")->find("Reload"), std::string::npos);
    EXPECT_TRUE(capture.find("Monday 8am notification scheduled").empty());
    EXPECT_TRUE(load_request(environment.data_dir));
}

TEST_F(WeeklyNotification, UnwritableDataDirectoryIsAWarning) {
    auto systemd = testing::start_user_manager();
    auto environment = installed_environment();
    // Storing fails in a directory that does not exist, and scheduling stops there, before asking
    // the manager for anything.
    environment.data_dir = dir_ / "no-such-dir";
    tavolen::log::Capture capture;
    schedule_weekly_notification("body", environment);
    EXPECT_EQ(capture.find("schedule_weekly_notification: failed to store the request").size(), 1u);
    EXPECT_TRUE(systemd->calls("Reload").empty());
}

TEST_F(WeeklyNotification, CancelRemovesTheRequestAndTheTimer) {
    auto systemd = testing::start_user_manager();
    auto environment = installed_environment();
    schedule_weekly_notification("body", environment);
    ASSERT_TRUE(std::filesystem::exists(environment.unit_dir / kTimerUnit));
    // What enabling leaves behind with a real manager.
    std::filesystem::create_directories(environment.unit_dir / "timers.target.wants");
    std::filesystem::create_symlink(environment.unit_dir / kTimerUnit,
                                    environment.unit_dir / "timers.target.wants" / kTimerUnit);
    // And what the manager writes when the timer runs.
    std::filesystem::create_directories(environment.timer_stamp.parent_path());
    std::ofstream(environment.timer_stamp).close();
    tavolen::log::Capture capture;
    auto cancelled = cancel_weekly_notification(environment);
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_FALSE(std::filesystem::exists(request_path(environment.data_dir)));
    // symlink_status checks the link itself, so a dangling wants link whose target was already
    // removed still counts as present.
    for (const auto& file : {environment.unit_dir / kTimerUnit, environment.unit_dir / kServiceUnit,
                             environment.unit_dir / "timers.target.wants" / kTimerUnit, environment.timer_stamp})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
    // Cancel stops and disables the timer once each and reloads once, which with the install's
    // reload makes two.
    EXPECT_EQ(systemd->calls("StopUnit").size(), 1u);
    EXPECT_EQ(systemd->calls("DisableUnitFiles").size(), 1u);
    EXPECT_EQ(systemd->calls("Reload").size(), 2u);  // the install's and the cancel's
    EXPECT_EQ(capture.find("weekly notification cancelled").size(), 1u);
    // With the file gone, loading fails with the same error as a request that was never stored.
    EXPECT_TRUE(load_request(environment.data_dir).error().starts_with("no stored notification request"));

    // Nothing pending: success without asking the manager; a stamp left
    // over from an earlier timer goes all the same.
    std::ofstream(environment.timer_stamp).close();
    // StopUnit stays at one call, showing the second cancel did not ask the manager.
    ASSERT_TRUE(cancel_weekly_notification(environment));
    EXPECT_EQ(systemd->calls("StopUnit").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(environment.timer_stamp));
}

TEST_F(WeeklyNotification, CancelWithoutAUserManagerStillRemovesEveryFile) {
    // The manager mock lives only inside the braces, so cancel runs without it: it reports the
    // StopUnit failure yet still deletes the request and both units.
    auto environment = installed_environment();
    {
        auto systemd = testing::start_user_manager();
        schedule_weekly_notification("body", environment);
    }
    auto cancelled = cancel_weekly_notification(environment);
    ASSERT_FALSE(cancelled);
    EXPECT_NE(cancelled.error().find("StopUnit"), std::string::npos) << cancelled.error();
    EXPECT_FALSE(std::filesystem::exists(request_path(environment.data_dir)));
    EXPECT_FALSE(std::filesystem::exists(environment.unit_dir / kTimerUnit));
    EXPECT_FALSE(std::filesystem::exists(environment.unit_dir / kServiceUnit));
}

// Persistent=true: a Monday 08:00 that passed while the user manager was not
// running comes once when the timer starts again; timers.target starts it
// with the user's session.
TEST(UnitFiles, TimerCatchesUpOnAMissedMondayAtTheNextSession) {
    // Compared as exact text, so any change to the timer unit, even whitespace, must be made here
    // too.
    EXPECT_EQ(timer_unit_text(),
              "[Unit]\n"
              "Description=Tavolen weekly summary notification\n"
              "\n"
              "[Timer]\n"
              "OnCalendar=Mon *-*-* 08:00:00\n"
              "Persistent=true\n"
              "Unit=tavolen-weekly.service\n"
              "\n"
              "[Install]\n"
              "WantedBy=timers.target\n");
}

// The manager's own rule: $XDG_DATA_HOME, else ~/.local/share.
TEST(UnitFiles, TimerStampIsInTheUsersDataFolder) {
    // Returns nullopt for an unset variable, so restore can tell unset from empty and put back
    // either one.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto home = saved("HOME"), data_home = saved("XDG_DATA_HOME");
    struct Case {
        const char* data_home;  // nullptr: unset
        const char* expected;
    };
    // An absolute XDG_DATA_HOME is used as given; a relative one is ignored like an unset one,
    // falling back to HOME plus .local/share.
    for (const Case& c : {Case{"/data/home", "/data/home/systemd/timers/stamp-tavolen-weekly.timer"},
                          Case{"relative", "/home/someone/.local/share/systemd/timers/stamp-tavolen-weekly.timer"},
                          Case{nullptr, "/home/someone/.local/share/systemd/timers/stamp-tavolen-weekly.timer"}}) {
        setenv("HOME", "/home/someone", 1);
        restore("XDG_DATA_HOME", c.data_home ? std::optional<std::string>(c.data_home) : std::nullopt);
        auto environment = current_schedule_environment("/data");
        ASSERT_TRUE(environment) << environment.error();
        EXPECT_EQ(environment->timer_stamp, c.expected) << (c.data_home ? c.data_home : "unset");
    }
    // Both variables are put back so later tests in this process see the environment they started
    // with; an assertion failing inside the loop returns before this point.
    restore("HOME", home);
    restore("XDG_DATA_HOME", data_home);
}

TEST(UnitFiles, ExecutablePathIsQuotedForSystemd) {
    // The expected ExecStart quotes the whole path, doubles % and $ so systemd expands neither,
    // and escapes the embedded double quote with a backslash.
    auto text = service_unit_text("/opt/my apps/50%/ta\"v$x");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ExecStart=\"/opt/my apps/50%%/ta\\\"v$$x\" --show-weekly-notification\n"),
              std::string::npos)
        << *text;
    // Relative paths and paths with a line break are refused rather than quoted.
    EXPECT_FALSE(service_unit_text("relative/tavolen"));
    EXPECT_FALSE(service_unit_text("/opt/line\nbreak"));
}

TEST(NotificationMode, ShowsTheStoredRequestWithItsMarkupEscaped) {
    // A mocked Notifications server from the dbusmock template, on the session bus where the mode
    // looks for it.
    auto daemon = DbusMock::start_template("notification_daemon", Bus::Session);
    tavolen::testing::TempDir dir;
    ASSERT_TRUE(store_request(dir.path(), weekly_request("Groceries <i>up</i> & rent")));
    EXPECT_EQ(run_notification_mode(dir.path()), 0);
    auto calls = daemon->calls("Notify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("Tavolen Weekly Summary"), std::string::npos) << calls[0];
    // The title goes out as stored, while the body reaches Notify with &, < and > replaced by
    // entities.
    EXPECT_NE(calls[0].find("Groceries &lt;i&gt;up&lt;/i&gt; &amp; rent"), std::string::npos) << calls[0];
}

// A Monday missed while the session was not running comes as the user
// manager starts, before the desktop has taken the server's name.
TEST(NotificationMode, WaitsForTheServerToAppear) {
    tavolen::testing::TempDir dir;
    ASSERT_TRUE(store_request(dir.path(), weekly_request("Missed Monday")));
    tavolen::log::Capture capture;
    int status = -1;
    // The mode runs on its own thread with a one-minute wait; the loop polls the log for up to 30
    // seconds so the server is started only after the mode has begun waiting.
    std::thread mode([&] { status = run_notification_mode(dir.path(), std::chrono::minutes(1)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (capture.find("waiting for a notifications server").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(capture.find("waiting for a notifications server").size(), 1u);
    auto daemon = DbusMock::start_template("notification_daemon", Bus::Session);
    // Joining before reading status orders the thread's write before this read.
    mode.join();
    EXPECT_EQ(status, 0);
    auto calls = daemon->calls("Notify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("Missed Monday"), std::string::npos) << calls[0];
}

TEST(NotificationMode, NoServerWithinTheWaitFailsWithAWarning) {
    tavolen::testing::TempDir dir;
    ASSERT_TRUE(store_request(dir.path(), weekly_request("body")));
    tavolen::log::Capture capture;
    // With a 200 ms wait and no server, the mode gives up, returns 1 and logs the error.
    EXPECT_EQ(run_notification_mode(dir.path(), std::chrono::milliseconds(200)), 1);
    auto warnings = capture.find("weekly notification not shown");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(*warnings[0].field("error"), "no notifications server appeared on the session bus");
}

TEST(NotificationMode, MissingOrBrokenRequestFailsWithAWarning) {
    tavolen::testing::TempDir dir;
    tavolen::log::Capture capture;
    // Three failures in turn: no file, truncated JSON, and a title of the wrong type; each returns
    // 1 and logs the same warning once.
    EXPECT_EQ(run_notification_mode(dir.path()), 1);
    std::ofstream(request_path(dir.path())) << "{\"identifier\":\"tavolen-weekly\"";
    EXPECT_EQ(run_notification_mode(dir.path()), 1);
    std::ofstream(request_path(dir.path())) << "{\"identifier\":\"tavolen-weekly\",\"title\":1,\"body\":\"x\"}";
    EXPECT_EQ(run_notification_mode(dir.path()), 1);
    EXPECT_EQ(capture.find("weekly notification not shown").size(), 3u);
}

TEST(NotificationMode, EscapesEveryMarkupCharacter) {
    // All five markup characters are replaced, and text without them passes through unchanged.
    EXPECT_EQ(escape_body_markup("a<b>&'\"c"), "a&lt;b&gt;&amp;&apos;&quot;c");
    EXPECT_EQ(escape_body_markup("plain text"), "plain text");
}

}  // namespace
}  // namespace tavolen_lib::notifications
