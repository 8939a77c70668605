// The refresh after an unlock: the widget snapshot, the tray tooltip, the
// weekly notification and its timer, the net worth history, and each of its
// failures as a single warning.

#include <gtest/gtest.h>

#include "session/driver_session.hpp"

namespace tavolen::testing {
namespace {

// ---- the refresh after unlock ----------------------------------------------

TEST_F(DriverSession, RefreshWritesTheWidgetTooltipNotificationTimerAndHistory) {
    // A mock user manager on the private bus records its calls. Together with the desktop entry,
    // it lets scheduling the weekly timer succeed.
    auto systemd = tavolen_lib::testing::start_user_manager();
    install_desktop_entry();
    DriverProcess driver(with_defaults());
    auto before = driver.invoke("get_widget_snapshot");
    // Before any unlock no snapshot file exists, and the error names the full path it looked for.
    EXPECT_EQ(before["ok"], false);
    EXPECT_EQ(before.value("error", "").rfind("widget_snapshot.json not found at " +
                                                  (store_dir() / "widget_snapshot.json").string() + ": ",
                                              0),
              0u)
        << before.dump();
    ASSERT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    auto snapshot = driver.invoke("get_widget_snapshot");
    ASSERT_EQ(snapshot["ok"], true) << snapshot.dump();
    // The tooltip is set by the refresh that follows the unlock.
    EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen — Fine ✓");
    ASSERT_EQ(driver.invoke("lock_app")["ok"], true);
    EXPECT_EQ(driver.invoke("get_widget_snapshot")["value"], snapshot["value"]);  // readable while locked
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    EXPECT_TRUE(warnings_in(log).empty()) << log;
    // One unlock schedules the weekly notification exactly once.
    EXPECT_EQ(occurrences(log, "Monday 8am notification scheduled id=tavolen-weekly weekday=2 hour=8"), 1u) << log;

    const auto widget = store_dir() / "widget_snapshot.json";
    // The snapshot file is owner read/write only.
    EXPECT_EQ(mode_of(widget), 0600u);
    const std::string text = read_file(widget);
    auto parsed = Json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed.dump(), text);  // compact, in field order
    EXPECT_EQ(parsed, snapshot["value"]);

    auto request = Json::parse(read_file(store_dir() / "weekly_notification.json"), nullptr, false);
    ASSERT_TRUE(request.is_object());
    EXPECT_EQ(request["identifier"], "tavolen-weekly");
    EXPECT_EQ(request["title"], "Tavolen Weekly Summary");
    // The notification body is the snapshot's notification_text.
    EXPECT_EQ(request["body"], parsed["notification_text"]);
    const auto units = config_home_ / "systemd" / "user";
    EXPECT_NE(read_file(units / "tavolen-weekly.timer").find("OnCalendar=Mon *-*-* 08:00:00\n"), std::string::npos);
    const std::string service = read_file(units / "tavolen-weekly.service");
    // The service unit runs this same driver binary with the show-notification flag.
    EXPECT_NE(service.find(driver_executable().string()), std::string::npos) << service;
    EXPECT_NE(service.find("--show-weekly-notification"), std::string::npos) << service;
    // One unlock makes one Reload and one StartUnit on the mock manager.
    EXPECT_EQ(systemd->calls("Reload").size(), 1u);
    EXPECT_EQ(systemd->calls("StartUnit").size(), 1u);

    auto pool = open_with_keyring_key();
    ASSERT_TRUE(pool);
    // One unlock leaves one summary row for the snapshot's period and one balance snapshot row.
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM weekly_summaries WHERE user_id = '" +
                               std::string(LOCAL_USER_ID) + "' AND period_start = '" +
                               parsed["period_start"].get<std::string>() + "'"),
              1);
    EXPECT_EQ(count_of(*pool, "SELECT count(*) AS n FROM balance_snapshots"), 1);
    pool->close();
}

TEST_F(DriverSession, RefreshReplacesPlantedSymlinksInsteadOfWritingThroughThem) {
    auto systemd = tavolen_lib::testing::start_user_manager();
    install_desktop_entry();
    // The first unlock creates both files. Each is then swapped for a symlink to a file outside
    // the store.
    unlock_once(with_defaults());
    for (const char* name : {"widget_snapshot.json", "weekly_notification.json"}) {
        const auto outside = dir_ / (std::string("outside-") + name);
        std::ofstream(outside) << "keep me";
        std::filesystem::remove(store_dir() / name);
        std::filesystem::create_symlink(outside, store_dir() / name);
    }
    // The second unlock must replace the links rather than follow them. symlink_status inspects
    // the link itself, so is_regular_file confirms it was replaced.
    unlock_once(with_defaults());
    for (const char* name : {"widget_snapshot.json", "weekly_notification.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(dir_ / (std::string("outside-") + name)), "keep me");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store_dir() / name)));
        // The new file has the same 0600 mode as a first write.
        EXPECT_EQ(mode_of(store_dir() / name), 0600u);
        EXPECT_TRUE(Json::parse(read_file(store_dir() / name), nullptr, false).is_object());
    }
}

TEST_F(DriverSession, EachRefreshFailureIsItsOneWarningAndTheUnlockStillSucceeds) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // after a first unlock
        std::string warning;
        std::string error_part;
    };
    // Builds an arrange step that makes every insert into the named table abort, so that one
    // refresh step fails inside the store.
    const auto trigger = [this](const char* table) {
        return [this, table] {
            auto pool = open_with_keyring_key();
            ASSERT_TRUE(pool);
            ASSERT_TRUE(pool->execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
            pool->close();
        };
    };
    const std::vector<Case> cases{
        {"widget path is a directory",
         [this] {
             // A directory at the snapshot path makes the file write fail.
             std::filesystem::remove(store_dir() / "widget_snapshot.json");
             std::filesystem::create_directory(store_dir() / "widget_snapshot.json");
         },
         "widget snapshot write failed (non-fatal)", "failed to write widget_snapshot.json: "},
        {"snapshot refused", trigger("balance_snapshots"), "balance snapshot failed (non-fatal)",
         "refused by the test"},
        {"history refused", trigger("weekly_summaries"), "persist_summary failed (non-fatal)", "refused by the test"},
        {"no user manager", [this] { install_desktop_entry(); },
         "schedule_weekly_notification: failed to install the timer", "Reload"},
    };
    // The no-user-manager case starts no mock, so installing the timer fails at its Reload call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keyring_clear();
        // Each case wipes the keyring, data and config, then makes a fresh store with a first
        // unlock before arrange breaks one step.
        std::filesystem::remove_all(data_home_);
        std::filesystem::remove_all(config_home_);
        unlock_once(with_defaults());
        c.arrange();

        DriverProcess driver(with_defaults());
        auto answer = driver.invoke("unlock_app", Json::object(), kUnlockWait);
        EXPECT_EQ(answer["value"], true) << answer.dump();
        EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen — Fine ✓");
        EXPECT_EQ(driver.finish(), 0);
        const std::string log = driver.stderr_text();
        auto warnings = warnings_in(log);
        // Exactly one warning appears, naming the failed step and carrying the underlying error
        // text.
        ASSERT_EQ(warnings.size(), 1u) << log;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.error_part), std::string::npos) << warnings[0];
        // The steps after the failing one still ran.
        EXPECT_EQ(first_out_of_order(log, {"App unlocked successfully", "update_tray_status: tooltip updated"}), "")
            << log;
    }
}

TEST_F(DriverSession, FailedSummaryLeavesTheEarlierWidgetInPlace) {
    // A first unlock leaves a widget file. Renaming the transactions table then makes summary
    // generation fail on the next unlock.
    unlock_once(with_defaults());
    const auto widget = store_dir() / "widget_snapshot.json";
    const std::string earlier = read_file(widget);
    {
        auto pool = open_with_keyring_key();
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("ALTER TABLE transactions RENAME TO transactions_elsewhere"));
        pool->close();
    }
    DriverProcess driver(with_defaults());
    EXPECT_EQ(driver.invoke("unlock_app", Json::object(), kUnlockWait)["value"], true);
    // Without a summary, the tooltip falls back to the bare name.
    EXPECT_EQ(driver.query_ui()["value"]["tooltip"], "Tavolen");
    EXPECT_EQ(driver.finish(), 0);
    const std::string log = driver.stderr_text();
    auto warnings = warnings_in(log);
    ASSERT_FALSE(warnings.empty()) << log;
    // The summary failure is the last warning logged.
    EXPECT_NE(warnings.back().find("generate_weekly_summary failed (non-fatal)"), std::string::npos) << log;
    // No new snapshot is written, so the earlier file stays byte for byte the same.
    EXPECT_EQ(occurrences(log, "widget_snapshot.json written"), 0u);
    EXPECT_EQ(read_file(widget), earlier);
}

}  // namespace
}  // namespace tavolen::testing
