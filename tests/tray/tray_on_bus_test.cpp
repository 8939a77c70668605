// The application's tray on a private session bus: the set-up step with the
// StatusNotifierItem tray, driven the way a desktop's tray host drives it.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_watcher.hpp"
#include "headless/headless_windows.hpp"
#include "headless/recording.hpp"
#include "lib/app.hpp"
#include "platform/tray/sni_tray.hpp"
#include "setup/startup/startup.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::spin_until;
using tavolen::testing::TrayHost;

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";

class TrayOnBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // XDG_CONFIG_HOME points at the temporary directory, so the launch-at-login entry is
        // written there where the test can check it.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // The watcher starts before the app so the set-up step's tray can register at once. SetUp
        // then waits for that single registration and keeps the item's bus name.
        host.start_watcher();
        PlatformServices services;
        services.main_thread = std::make_unique<platform::GlibMainThread>();
        auto w = std::make_unique<platform::HeadlessWindows>();
        // The raw pointer is taken before ownership moves into services, so the tests can still
        // reach the headless windows afterwards.
        windows = w.get();
        services.windows = std::move(w);
        services.tray = std::make_unique<platform::StatusNotifierTray>();
        services.events = std::make_unique<platform::RecordingEmitter>();
        services.opener = std::make_unique<platform::RecordingOpener>();
        app = App::create(std::move(services), std::nullopt).value();
        // The exit handler only records the status, so a quit from the menu or a close ends no
        // process and can be asserted.
        app->set_exit([this](int status) { exit_status = status; });
        register_application(*app);
        ASSERT_TRUE(create_main_window(*app));
        auto set_up = app->run_setup_step();
        ASSERT_TRUE(set_up) << set_up.error();
        ASSERT_TRUE(spin_until([&] { return host.registrations().size() == 1; }));
        item = host.registrations()[0];
    }

    // The ids of the menu's five entries, once the menu is on the bus.
    std::vector<gint32> menu_ids() {
        glib::Variant reply;
        spin_until([&] {
            // GetLayout is retried until the menu server answers. Child 1 of the reply is the
            // root, and child 2 of the root holds its variant-boxed children. If no reply comes,
            // the returned list is empty.
            reply = host.call(item, "/MenuBar", kMenu, "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
            return reply != nullptr;
        });
        std::vector<gint32> ids;
        if (!reply) return ids;
        glib::Variant root(g_variant_get_child_value(reply.get(), 1));
        glib::Variant children(g_variant_get_child_value(root.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
            glib::Variant boxed(g_variant_get_child_value(children.get(), i));
            glib::Variant child(g_variant_get_variant(boxed.get()));
            gint32 id = 0;
            g_variant_get_child(child.get(), 0, "i", &id);
            ids.push_back(id);
        }
        return ids;
    }

    void choose(gint32 id) {
        glib::Variant done = host.call(item, "/MenuBar", kMenu, "Event",
                                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U));
        ASSERT_NE(done.get(), nullptr);
        // The 100 ms spin gives the app time to act on the click before the caller checks its
        // effects.
        tavolen::testing::spin_for(std::chrono::milliseconds(100));
    }

    void activate(int x, int y) {
        // Callers check the popover right after this returns, with no spin, so the toggle must be
        // done by the time the reply arrives.
        glib::Variant done = host.call(item, "/StatusNotifierItem", kItem, "Activate", g_variant_new("(ii)", x, y));
        ASSERT_NE(done.get(), nullptr);
    }

    tavolen::testing::TempDir config;
    TrayHost host;
    platform::HeadlessWindows* windows = nullptr;
    std::unique_ptr<App> app;
    std::string item;
    std::optional<int> exit_status;
};

TEST_F(TrayOnBusTest, TooltipIsTavolenUntilTheRefreshChangesIt) {
    glib::Variant tooltip = host.get_property(item, "/StatusNotifierItem", kItem, "ToolTip");
    ASSERT_NE(tooltip.get(), nullptr);
    const gchar* title = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    EXPECT_STREQ(title, "Tavolen");

    ASSERT_TRUE(app->tray().set_tooltip("main", "Tavolen: all fine this week"));
    EXPECT_EQ(app->tray().tooltip("main"), "Tavolen: all fine this week");
    tooltip = host.get_property(item, "/StatusNotifierItem", kItem, "ToolTip");
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    EXPECT_STREQ(title, "Tavolen: all fine this week");
    // A tray id other than "main" is refused.
    EXPECT_FALSE(app->tray().set_tooltip("other", "x"));
}

TEST_F(TrayOnBusTest, ActivateTogglesThePopoverPlacedBelowTheClick) {
    auto popover = windows->find_headless("popover");
    activate(1200, 5);
    EXPECT_TRUE(popover->is_visible().value());
    // 1040 is 160 pixels to the left of the click at x 1200.
    EXPECT_EQ(popover->position().value().x, 1040);
    EXPECT_EQ(popover->position().value().y, 32);
    activate(1200, 5);
    EXPECT_FALSE(popover->is_visible().value());
    // SecondaryActivate must not open the popover.
    host.call(item, "/StatusNotifierItem", kItem, "SecondaryActivate", g_variant_new("(ii)", 1, 1));
    EXPECT_FALSE(popover->is_visible().value());
}

TEST_F(TrayOnBusTest, MenuOpensDashboardTogglesLaunchAtLoginAndQuits) {
    // Entries 1 and 3 are separators, so entry 0 opens the dashboard, entry 2 toggles launch at
    // login and entry 4 quits.
    auto ids = menu_ids();
    ASSERT_EQ(ids.size(), 5u);
    auto main = windows->find_headless("main");
    // Main is hidden first, so being shown and focused afterwards can only come from the menu
    // entry.
    ASSERT_TRUE(main->hide());
    choose(ids[0]);
    EXPECT_TRUE(main->is_visible().value());
    EXPECT_TRUE(main->is_focused().value());

    // Each choice of entry 2 flips the autostart desktop entry under the test's config directory:
    // the first creates it and the second removes it.
    const auto entry = config / "autostart" / "com.tavolen.app.desktop";
    choose(ids[2]);
    EXPECT_TRUE(fs::exists(entry));
    choose(ids[2]);
    EXPECT_FALSE(fs::exists(entry));

    EXPECT_FALSE(exit_status);
    choose(ids[4]);
    EXPECT_EQ(exit_status, 0);
}

// The icon is shown while the watcher has it registered; closing the main
// window follows that: it hides while the icon is shown and quits otherwise.
TEST_F(TrayOnBusTest, ClosingMainFollowsTheWatcherAsItComesAndGoes) {
    // Sends a close request for main through the app and returns whether the close was prevented.
    // A quit, when one happens, shows only in exit_status.
    auto close_main = [&] {
        RunEvent event;
        event.kind = RunEvent::Kind::CloseRequested;
        event.window_label = "main";
        app->handle_run_event(event);
        return event.close_prevented;
    };
    ASSERT_TRUE(spin_until([&] { return app->tray().icon_shown(); }));
    EXPECT_TRUE(close_main());
    EXPECT_FALSE(exit_status);
    EXPECT_FALSE(windows->find_headless("main")->is_visible().value());

    host.stop_watcher();
    ASSERT_TRUE(spin_until([&] { return !app->tray().icon_shown(); }));
    // With no watcher, the close is still reported as prevented, but the app asks to exit with
    // status 0.
    EXPECT_TRUE(close_main());
    EXPECT_EQ(exit_status, 0);

    exit_status.reset();
    host.start_watcher();
    ASSERT_TRUE(spin_until([&] { return app->tray().icon_shown(); }));
    // The host's list keeps the first registration, so registering again with the restarted
    // watcher makes two.
    EXPECT_EQ(host.registrations().size(), 2u);
    EXPECT_TRUE(close_main());
    EXPECT_FALSE(exit_status);
}

}  // namespace
}  // namespace tavolen_lib
