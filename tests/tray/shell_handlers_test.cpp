// The set-up step, the run-event handler and the tray handlers on an App with
// the recording stand-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "lib/app.hpp"
#include "lib/bridge/invoke.hpp"
#include "log/log.hpp"
#include "platform/updater/updater_settings.hpp"
#include "setup/events/handlers.hpp"
#include "setup/startup/startup.hpp"
#include "shell/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib {
namespace {

namespace fs = std::filesystem;
using platform::ButtonState;
using platform::MouseButton;
using platform::TrayIconEvent;

// Every test gets a fresh configuration folder and a HeadlessApp whose windows, tray and events
// are recorded. config is declared before h, so the app is destroyed before its folder is removed.
class ShellHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The autostart entry is written under the temporary folder, not the user's own.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        // Exit calls are recorded instead of ending the process. Focus changes are fed back in as
        // FocusChanged run events, which is how the popover learns it lost focus. Both hooks are
        // set before the setup step so the focus it gives main is seen.
        h.app->set_exit([this](int status) { exit_status = status; });
        h.windows->set_focus_listener([this](const std::string& label, bool focused) {
            RunEvent event;
            event.kind = RunEvent::Kind::FocusChanged;
            event.window_label = label;
            event.focused = focused;
            h.app->handle_run_event(event);
        });
        register_application(*h.app);
        ASSERT_TRUE(create_main_window(*h.app));
        auto set_up = h.app->run_setup_step();
        ASSERT_TRUE(set_up) << set_up.error();
    }

    std::shared_ptr<platform::HeadlessWindow> main() { return h.windows->find_headless("main"); }
    std::shared_ptr<platform::HeadlessWindow> popover() { return h.windows->find_headless("popover"); }

    // The default point, x 1000 at the top edge, lies inside a top panel.
    void click(TrayIconEvent::Kind kind, MouseButton button, ButtonState state, int x = 1000, int y = 0) {
        h.tray->deliver_icon_event("main", TrayIconEvent{kind, button, state, x, y});
    }
    void left_click(int x = 1000, int y = 0) {
        click(TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Released, x, y);
    }
    void run_event(RunEvent::Kind kind, std::string label = "") {
        RunEvent event;
        event.kind = kind;
        event.window_label = std::move(label);
        h.app->handle_run_event(event);
        // The handler sets close_prevented on the event, so it is read back after the call.
        last_close_prevented = event.close_prevented;
    }
    Answer invoke_now(const std::string& command, const std::string& window = "main") {
        std::optional<Answer> got;
        invoke(*h.app, {window, true}, command, Json::object(), Responder([&](Answer a) { got = std::move(a); }));
        // Waiting for the runtime to go idle lets the responder run. A missing answer becomes a
        // failed Answer, so the test fails instead of dereferencing an empty optional.
        h.app->runtime().wait_idle();
        return got ? std::move(*got) : Answer(tavolen::fail(std::string("no answer")));
    }
    fs::path autostart_entry() const { return config / "autostart" / "com.tavolen.app.desktop"; }

    tavolen::testing::TempDir config;
    testing::HeadlessApp h;
    std::optional<int> exit_status;
    bool last_close_prevented = false;
};

TEST_F(ShellHandlersTest, SetUpFocusesMainAndAddsTheTrayAndTheHiddenPopover) {
    EXPECT_TRUE(main()->is_focused().value());

    const auto* tray = h.tray->spec("main");
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(h.tray->first_icon(), "main");
    EXPECT_EQ(tray->tooltip, "Tavolen");
    EXPECT_FALSE(tray->menu_on_left_click);
    EXPECT_EQ(tray->icon.width, 32);
    EXPECT_EQ(tray->icon.height, 32);
    // 32 by 32 pixels at four bytes each gives 4096 bytes.
    EXPECT_EQ(tray->icon.pixels.size(), 4096u);
    using K = platform::MenuItem::Kind;
    ASSERT_EQ(tray->menu.size(), 5u);
    const std::tuple<K, std::string, std::string> want[] = {{K::Plain, "open_dashboard", "Open Dashboard"},
                                                            {K::Separator, "", ""},
                                                            {K::Plain, "launch_at_login", "Launch at Login"},
                                                            {K::Separator, "", ""},
                                                            {K::Plain, "quit", "Quit Tavolen"}};
    // All five items must be enabled, the separators included.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tray->menu[i].kind, std::get<0>(want[i])) << i;
        EXPECT_EQ(tray->menu[i].id, std::get<1>(want[i])) << i;
        EXPECT_EQ(tray->menu[i].text, std::get<2>(want[i])) << i;
        EXPECT_TRUE(tray->menu[i].enabled);
    }

    ASSERT_NE(popover(), nullptr);
    const auto& spec = popover()->spec();
    EXPECT_EQ(spec.route, "popover");
    EXPECT_EQ(spec.title, "Tavolen");
    EXPECT_EQ(spec.width, 320);
    EXPECT_EQ(spec.height, 440);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_FALSE(popover()->is_visible().value());
    EXPECT_FALSE(popover()->has_position());
}

TEST_F(ShellHandlersTest, LeftClickTogglesThePopoverCentredBelowTheIcon) {
    left_click(1000, 0);
    EXPECT_TRUE(popover()->is_visible().value());
    EXPECT_TRUE(popover()->is_focused().value());
    // Centred on x; pushed below the 32-pixel top panel of the work area.
    EXPECT_EQ(popover()->position().value().x, 840);
    EXPECT_EQ(popover()->position().value().y, 32);

    left_click(1000, 0);
    EXPECT_FALSE(popover()->is_visible().value());

    left_click(1910, 40);  // at the right edge: kept on the screen
    // Centring on 1910 would give 1750, running 150 pixels past the right edge. It is clamped to
    // 1600, which leaves the 320-pixel popover ending at 1920. y 40 is already below the panel, so
    // it stays 40.
    EXPECT_EQ(popover()->position().value().x, 1600);
    EXPECT_EQ(popover()->position().value().y, 40);
}

// Only a released left Click toggles. The second group shows the other events do not hide the
// popover either.
TEST_F(ShellHandlersTest, OtherTrayEventsNeverTogglePopover) {
    using K = TrayIconEvent::Kind;
    click(K::Click, MouseButton::Left, ButtonState::Pressed);
    click(K::Click, MouseButton::Right, ButtonState::Released);
    click(K::Click, MouseButton::Middle, ButtonState::Released);
    click(K::DoubleClick, MouseButton::Left, ButtonState::Released);
    click(K::Enter, MouseButton::Left, ButtonState::Released);
    click(K::Move, MouseButton::Left, ButtonState::Released);
    click(K::Leave, MouseButton::Left, ButtonState::Released);
    EXPECT_FALSE(popover()->is_visible().value());

    left_click();
    click(K::Click, MouseButton::Right, ButtonState::Released);
    click(K::DoubleClick, MouseButton::Left, ButtonState::Released);
    EXPECT_TRUE(popover()->is_visible().value());
}

TEST_F(ShellHandlersTest, PopoverHidesWhenItLosesTheFocus) {
    left_click();
    ASSERT_TRUE(popover()->is_focused().value());
    ASSERT_TRUE(main()->show());
    // Focusing main goes through the focus listener; the popover's loss of focus hides it, while
    // main stays visible.
    ASSERT_TRUE(main()->set_focus());  // the user clicks elsewhere
    EXPECT_FALSE(popover()->is_visible().value());
    EXPECT_TRUE(main()->is_visible().value());
}

TEST_F(ShellHandlersTest, ClosingMainOrPopoverOnlyHidesThem) {
    run_event(RunEvent::Kind::CloseRequested, "main");
    EXPECT_TRUE(last_close_prevented);
    EXPECT_FALSE(main()->is_visible().value());

    left_click();
    run_event(RunEvent::Kind::CloseRequested, "popover");
    EXPECT_TRUE(last_close_prevented);
    EXPECT_FALSE(popover()->is_visible().value());
    left_click();  // still there for the next click
    EXPECT_TRUE(popover()->is_visible().value());

    // A window other than main or popover is not prevented from closing, and the app does not
    // exit.
    run_event(RunEvent::Kind::CloseRequested, "other");
    EXPECT_FALSE(last_close_prevented);
    EXPECT_FALSE(exit_status);
}

// Without a tray host the hidden window could not come back, nor the app be
// quit: closing "main" quits as the tray's quit item does; as the host comes
// and goes, the close follows it.
TEST_F(ShellHandlersTest, ClosingMainQuitsWhileNoTrayHostShowsTheIcon) {
    // With no host, closing the popover still only hides it, but closing main calls exit with 0
    // while the close itself stays prevented.
    h.tray->set_host_present(false);
    run_event(RunEvent::Kind::CloseRequested, "popover");
    EXPECT_TRUE(last_close_prevented);
    EXPECT_FALSE(exit_status);  // the popover only hides

    run_event(RunEvent::Kind::CloseRequested, "main");
    EXPECT_TRUE(last_close_prevented);
    EXPECT_EQ(exit_status, 0);

    exit_status.reset();
    // Once the host is back, closing main only hides it again.
    h.tray->set_host_present(true);
    run_event(RunEvent::Kind::CloseRequested, "main");
    EXPECT_FALSE(exit_status);
    EXPECT_FALSE(main()->is_visible().value());
}

TEST_F(ShellHandlersTest, SecondLaunchShowsMainOnlyWhenNoWindowIsVisible) {
    run_event(RunEvent::Kind::CloseRequested, "main");
    left_click();
    // Reopen does nothing while the popover is visible; the second click hides it, so the next
    // Reopen shows and focuses main.
    run_event(RunEvent::Kind::Reopen);
    EXPECT_FALSE(main()->is_visible().value());  // the popover is visible

    left_click();
    run_event(RunEvent::Kind::Reopen);
    EXPECT_TRUE(main()->is_visible().value());
    EXPECT_TRUE(main()->is_focused().value());
}

TEST_F(ShellHandlersTest, OpenDashboardShowsAndFocusesMain) {
    run_event(RunEvent::Kind::CloseRequested, "main");
    h.tray->deliver_menu_item("main", "open_dashboard");
    EXPECT_TRUE(main()->is_visible().value());
    EXPECT_TRUE(main()->is_focused().value());
}

TEST_F(ShellHandlersTest, LaunchAtLoginItemTogglesTheAutostartEntry) {
    ASSERT_FALSE(fs::exists(autostart_entry()));
    h.tray->deliver_menu_item("main", "launch_at_login");
    EXPECT_TRUE(fs::exists(autostart_entry()));
    // The menu toggle and the command report the same state, which comes from the entry on disk.
    EXPECT_EQ(invoke_now("plugin:autostart|is_enabled").value(), true);
    h.tray->deliver_menu_item("main", "launch_at_login");
    EXPECT_FALSE(fs::exists(autostart_entry()));
    EXPECT_EQ(invoke_now("plugin:autostart|is_enabled").value(), false);
    // The menu itself never changes.
    EXPECT_EQ(h.tray->spec("main")->menu[2].text, "Launch at Login");
}

TEST_F(ShellHandlersTest, LaunchAtLoginFailureIsSilent) {
    // A file blocks the autostart folder, so enable fails, yet the capture records no log events.
    std::ofstream(config / "autostart") << "not a folder";
    tavolen::log::Capture capture;
    h.tray->deliver_menu_item("main", "launch_at_login");
    EXPECT_TRUE(capture.events().empty());
}

TEST_F(ShellHandlersTest, QuitEndsTheApplicationAndUnknownItemsDoNothing) {
    // An unknown id neither exits nor fails.
    h.tray->deliver_menu_item("main", "something_else");
    EXPECT_FALSE(exit_status);
    h.tray->deliver_menu_item("main", "quit");
    EXPECT_EQ(exit_status, 0);
}

TEST_F(ShellHandlersTest, DeepLinksBecomeEventsForThePages) {
    RunEvent event;
    event.kind = RunEvent::Kind::Opened;
    event.urls = {"tavolen://link-complete?public_token=public-1&institution_name=First+Bank",
                  "tavolen://link-complete?mode=update&item_id=item-9", "tavolen://sync", "https://example.com/"};
    h.app->handle_run_event(event);
    auto events = h.events->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "plaid-link-complete");
    // A missing institution_id becomes null, and "+" in the query is decoded to a space.
    EXPECT_EQ(events[0].second.dump(),
              R"({"institution_id":null,"institution_name":"First Bank","public_token":"public-1"})");
    EXPECT_EQ(events[1].first, "plaid-update-complete");
    // mode=update selects the update event, with item_id its only field.
    EXPECT_EQ(events[1].second.dump(), R"({"item_id":"item-9"})");
}

TEST_F(ShellHandlersTest, PluginsAreRegisteredInOrderWithTheirOperations) {
    // Plugin names are listed in registration order.
    EXPECT_EQ(h.app->plugins().names(),
              (std::vector<std::string>{"opener", "positioner", "autostart", "updater", "process"}));
    for (const char* op : {"plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled",
                           "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
                           "plugin:opener|open_url"}) {
        EXPECT_TRUE(h.app->commands().contains(op)) << op;
    }
}

TEST_F(ShellHandlersTest, AutostartOperationsFollowTheGrant) {
    // The grant depends on the calling window: popover and main may enable and disable, while
    // "settings" is refused and the entry stays.
    EXPECT_TRUE(invoke_now("plugin:autostart|enable", "popover"));
    EXPECT_TRUE(fs::exists(autostart_entry()));
    auto refused = invoke_now("plugin:autostart|disable", "settings");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::exists(autostart_entry()));
    EXPECT_TRUE(invoke_now("plugin:autostart|disable", "main"));
    EXPECT_FALSE(fs::exists(autostart_entry()));
}

TEST_F(ShellHandlersTest, UpdaterWithoutConfiguredKeySaysSo) {
    // Runs only in builds without an update key; both operations then fail with the same message.
    if (!updater::build_settings::kPublicKey.empty()) GTEST_SKIP() << "this build has an update key";
    for (const char* op : {"plugin:updater|check", "plugin:updater|download_and_install"}) {
        auto answer = invoke_now(op);
        ASSERT_FALSE(answer) << op;
        EXPECT_EQ(answer.error(), "updates are not configured in this build: no update public key");
    }
}

TEST(TrayPositionerTest, WithoutARecordedPositionPlacementFails) {
    // A bare HeadlessApp with no setup step, so the popover is created here directly.
    testing::HeadlessApp h;
    auto popover =
        h.windows->create({"popover", "popover", "Tavolen", 320, 440, false, false, false, true, true, false});
    ASSERT_TRUE(popover);
    TrayPositioner positioner;
    // Placement fails until an icon event has been recorded; a Move event is enough to record a
    // position.
    EXPECT_FALSE(positioner.move_tray_bottom_center(**popover, *h.windows));
    positioner.record(TrayIconEvent{TrayIconEvent::Kind::Move, MouseButton::Left, ButtonState::Released, 500, 1070});
    ASSERT_TRUE(positioner.move_tray_bottom_center(**popover, *h.windows));
    // A bottom panel: the work area ends at 1080, so the popover sits above the icon.
    EXPECT_EQ((*popover)->position().value().x, 340);
    EXPECT_EQ((*popover)->position().value().y, 1080 - 440);
}

}  // namespace
}  // namespace tavolen_lib
