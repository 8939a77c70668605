/*
 * Exercises StatusNotifierItem against a TrayHost on a test bus. The fixture builds an item with a
 * fixed 32×32 icon and a five-entry menu that has two separators, plus callbacks that append icon
 * clicks and chosen menu ids to vectors the tests inspect. Tests read the item's properties, call
 * its StatusNotifierItem and dbusmenu methods as a tray host would, and start, stop or replace the
 * watcher to check registration. Checks that depend on bus traffic wait with spin_until or
 * spin_for. The last test checks tray_bottom_center, the popover placement function, with no bus
 * involved.
 */
#include <gtest/gtest.h>

#include <optional>

#include "fake_watcher.hpp"
#include "log/log.hpp"
#include "platform/tray/popover_placement.hpp"
#include "platform/tray/status_notifier_item.hpp"

namespace tavolen_lib::tray {
namespace {

using tavolen::testing::spin_for;
using tavolen::testing::spin_until;
using tavolen::testing::TrayHost;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Every pixel has R 0x11, G 0x22 and B 0x33, and its alpha is its index mod 256. Each pixel's
// alpha therefore differs, so a byte-order or offset mistake in the exported pixmap shows up. The
// buffer is 32 × 32 × 4 = 4096 bytes.
IconImage test_icon() {
    IconImage icon{32, 32, std::vector<unsigned char>(32 * 32 * 4)};
    for (std::size_t i = 0; i < 32 * 32; ++i) {
        icon.rgba[i * 4] = 0x11;      // R
        icon.rgba[i * 4 + 1] = 0x22;  // G
        icon.rgba[i * 4 + 2] = 0x33;  // B
        icon.rgba[i * 4 + 3] = static_cast<unsigned char>(i % 256);  // A
    }
    return icon;
}

class TrayTest : public ::testing::Test {
protected:
    // When create fails, the error text is attached to a recorded non-fatal failure and nullptr is
    // returned.
    std::unique_ptr<StatusNotifierItem> make_tray() {
        TrayOptions options;
        options.id = "com.tavolen.app";
        options.title = "Tavolen";
        options.icon = test_icon();
        options.tooltip = "Tavolen";
        options.menu = {MenuEntry::item("open_dashboard", "Open Dashboard"), MenuEntry::separator(),
                        MenuEntry::item("launch_at_login", "Launch at Login"), MenuEntry::separator(),
                        MenuEntry::item("quit", "Quit Tavolen")};
        // Both handlers capture this, so they must not outlive the fixture; each test's tray is a
        // local of the test body and is destroyed before the fixture's members.
        options.on_icon_event = [this](const TrayIconEvent& e) { icon_events.push_back(e); };
        options.on_menu_event = [this](const std::string& id) { menu_events.push_back(id); };
        auto tray = StatusNotifierItem::create(std::move(options));
        EXPECT_TRUE(tray) << (tray ? "" : tray.error());
        return tray ? std::move(*tray) : nullptr;
    }

    glib::Variant item_property(const StatusNotifierItem& tray, const char* name) {
        return host.get_property(tray.bus_name(), "/StatusNotifierItem", kItemInterface, name);
    }

    // The menu's layout, once the menu server is on the bus.
    glib::Variant layout(const StatusNotifierItem& tray) {
        glib::Variant reply;
        // GetLayout is retried until it answers, because the menu server may not be on the bus yet
        // right after create. The arguments start from root id 0 with depth -1 and an empty
        // property-name list. If no answer ever comes, a null reply is returned and callers assert
        // on it.
        spin_until([&] {
            reply = host.call(tray.bus_name(), "/MenuBar", kMenuInterface, "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
            return reply != nullptr;
        });
        return reply;
    }

    TrayHost host;
    std::vector<TrayIconEvent> icon_events;
    std::vector<std::string> menu_events;
};

TEST_F(TrayTest, RegistersWithTheWatcherShowingIconTooltipAndMenu) {
    host.start_watcher();
    auto tray = make_tray();
    ASSERT_TRUE(spin_until([&] { return tray->registered(); }));
    ASSERT_EQ(host.registrations().size(), 1u);
    EXPECT_EQ(host.registrations()[0], tray->bus_name());
    // rfind at position 0 can only match at the start, so this checks that the bus name begins
    // with the prefix.
    EXPECT_EQ(tray->bus_name().rfind("org.kde.StatusNotifierItem-", 0), 0u);

    glib::Variant tooltip = item_property(*tray, "ToolTip");
    ASSERT_NE(tooltip.get(), nullptr);
    const gchar* title = nullptr;
    // Child 2 of the ToolTip struct is its title string.
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    EXPECT_STREQ(title, "Tavolen");

    glib::Variant pixmaps = item_property(*tray, "IconPixmap");
    ASSERT_NE(pixmaps.get(), nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes_raw = nullptr;
    g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes_raw);
    glib::Variant bytes(bytes_raw);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    gsize size = 0;
    auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    // 4096 = 32 × 32 × 4 bytes, one four-byte ARGB group per pixel, so pixel 5 starts at offset 5
    // × 4 = 20.
    ASSERT_EQ(size, 4096u);
    // ARGB in network byte order: pixel 5 is alpha 5, then R, G, B.
    EXPECT_EQ(data[20], 5);
    EXPECT_EQ(data[21], 0x11);
    EXPECT_EQ(data[22], 0x22);
    EXPECT_EQ(data[23], 0x33);

    // A left click is Activate, not the menu.
    EXPECT_FALSE(g_variant_get_boolean(item_property(*tray, "ItemIsMenu").get()));
    EXPECT_STREQ(g_variant_get_string(item_property(*tray, "Menu").get(), nullptr), "/MenuBar");
    EXPECT_STREQ(g_variant_get_string(item_property(*tray, "Status").get(), nullptr), "Active");
}

TEST_F(TrayTest, ClicksBecomeIconEventsWithTheirPosition) {
    host.start_watcher();
    auto tray = make_tray();
    const std::string name = tray->bus_name();
    // All three methods get the same position so the coordinates can be checked on the event. The
    // events are checked without waiting, so each must have been delivered by the time its reply
    // returns.
    for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
        glib::Variant reply =
            host.call(name, "/StatusNotifierItem", kItemInterface, method, g_variant_new("(ii)", 640, 12));
        ASSERT_NE(reply.get(), nullptr) << method;
    }
    // Scroll is answered but adds no icon event, which is why exactly three events are expected
    // below.
    glib::Variant scroll =
        host.call(name, "/StatusNotifierItem", kItemInterface, "Scroll", g_variant_new("(is)", 1, "vertical"));
    ASSERT_NE(scroll.get(), nullptr);

    ASSERT_EQ(icon_events.size(), 3u);
    EXPECT_EQ(icon_events[0].button, TrayIconEvent::Button::Left);
    EXPECT_EQ(icon_events[0].kind, TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events[0].state, TrayIconEvent::State::Released);
    EXPECT_EQ(icon_events[0].icon.x, 640);
    EXPECT_EQ(icon_events[0].icon.y, 12);
    // In call order, Activate maps to Left, SecondaryActivate to Middle and ContextMenu to Right.
    EXPECT_EQ(icon_events[1].button, TrayIconEvent::Button::Middle);
    EXPECT_EQ(icon_events[2].button, TrayIconEvent::Button::Right);
}

TEST_F(TrayTest, MenuIsExportedAsDbusmenuAndItsEventsReachTheHandler) {
    // No watcher is started here, so the menu must be exported whether or not the item is
    // registered.
    auto tray = make_tray();
    glib::Variant reply = layout(*tray);
    ASSERT_NE(reply.get(), nullptr);
    guint32 revision = 0;
    GVariant* root_raw = nullptr;
    // The reply is (revision, root), and the root is (id, properties, children). Each child is
    // boxed in a variant that holds the same (id, properties, children) shape.
    g_variant_get(reply.get(), "(u@(ia{sv}av))", &revision, &root_raw);
    glib::Variant root(root_raw);
    glib::Variant children(g_variant_get_child_value(root.get(), 2));
    ASSERT_EQ(g_variant_n_children(children.get()), 5u);

    std::vector<std::pair<gint32, std::string>> shown;  // id, label or "--"
    for (gsize i = 0; i < 5; ++i) {
        glib::Variant boxed(g_variant_get_child_value(children.get(), i));
        glib::Variant child(g_variant_get_variant(boxed.get()));
        gint32 id = 0;
        g_variant_get_child(child.get(), 0, "i", &id);
        glib::Variant props(g_variant_get_child_value(child.get(), 1));
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        g_variant_lookup(props.get(), "label", "&s", &label);
        g_variant_lookup(props.get(), "type", "&s", &type);
        // Separators are recorded as "--" based on their type property. An entry with neither a
        // separator type nor a label shows as "?", so a missing label fails the comparison.
        shown.emplace_back(id, type && std::string_view(type) == "separator" ? "--" : (label ? label : "?"));
    }
    std::vector<std::string> labels;
    for (const auto& [id, label] : shown) labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open Dashboard", "--", "Launch at Login", "--", "Quit Tavolen"}));

    // Entries are clicked out of order (2, then 0, then 4), so the expected ids prove that each
    // dbusmenu id maps to its own entry. The arguments are the id, the event "clicked", an int32 0
    // payload and timestamp 0.
    for (std::size_t pick : {2u, 0u, 4u}) {
        glib::Variant done =
            host.call(tray->bus_name(), "/MenuBar", kMenuInterface, "Event",
                      g_variant_new("(isvu)", shown[pick].first, "clicked", g_variant_new_int32(0), 0U));
        ASSERT_NE(done.get(), nullptr);
    }
    // The test waits for all three menu events instead of assuming they arrive with the Event
    // replies.
    ASSERT_TRUE(spin_until([&] { return menu_events.size() == 3; }));
    EXPECT_EQ(menu_events, (std::vector<std::string>{"launch_at_login", "open_dashboard", "quit"}));
}

TEST_F(TrayTest, MissingWatcherIsAWarningAndTheItemRegistersWhenOneAppears) {
    // Capture collects the log records emitted during the test, so the warning's level and target
    // can be checked.
    tavolen::log::Capture capture;
    auto tray = make_tray();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(spin_until([&] { return !capture.find("No StatusNotifierWatcher").empty(); }));
    auto warning = capture.find("No StatusNotifierWatcher")[0];
    EXPECT_EQ(warning.level, tavolen::log::Level::Warn);
    EXPECT_EQ(warning.target, "tavolen_lib");
    EXPECT_FALSE(tray->registered());

    // The watcher appearing later must lead to registration without any further call on the tray.
    host.start_watcher();
    ASSERT_TRUE(spin_until([&] { return tray->registered(); }));
    EXPECT_EQ(host.registrations(), std::vector<std::string>{tray->bus_name()});
}

TEST_F(TrayTest, ANewWatcherGetsTheItemAgain) {
    host.start_watcher();
    auto tray = make_tray();
    ASSERT_TRUE(spin_until([&] { return host.registrations().size() == 1; }));
    host.stop_watcher();
    ASSERT_TRUE(spin_until([&] { return !tray->registered(); }));

    // A second host starting its own watcher stands for a new tray host. The same item must
    // register with it without being recreated.
    TrayHost second_host;
    second_host.start_watcher();
    ASSERT_TRUE(spin_until([&] { return tray->registered(); }));
    EXPECT_EQ(second_host.registrations(), std::vector<std::string>{tray->bus_name()});
}

TEST_F(TrayTest, TooltipChangesAreSignalledAndRead) {
    host.start_watcher();
    auto tray = make_tray();
    host.watch_signal(tray->bus_name(), "NewToolTip");
    // The signal watch is given 50 ms to take effect before the change, so the single NewToolTip
    // emission is not missed.
    spin_for(std::chrono::milliseconds(50));
    // The em dash checks that non-ASCII UTF-8 survives the round trip through the property.
    tray->set_tooltip("Tavolen — Heads up: 2 bills due");
    ASSERT_TRUE(spin_until([&] { return host.signal_count() == 1; }));
    glib::Variant tooltip = item_property(*tray, "ToolTip");
    const gchar* title = nullptr;
    g_variant_get_child(tooltip.get(), 2, "&s", &title);
    EXPECT_STREQ(title, "Tavolen — Heads up: 2 bills due");
}

TEST_F(TrayTest, GoneItemLeavesTheBus) {
    host.start_watcher();
    auto tray = make_tray();
    const std::string name = tray->bus_name();
    ASSERT_NE(item_property(*tray, "Id").get(), nullptr);
    // Destroying the tray must release its bus name. After 100 ms, a Properties.Get to the old
    // name must fail and fill in an error text.
    tray.reset();
    spin_for(std::chrono::milliseconds(100));
    std::string error;
    EXPECT_EQ(host.call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", kItemInterface, "Id"), &error)
                  .get(),
              nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(PopoverPlacement, CentredBelowThePointAndKeptInTheWorkArea) {
    const Rect screen{0, 27, 1920, 1053};  // a top panel of 27 pixels
    // The function takes an anchor rectangle, popover width 320, height 440 and an optional work
    // area. Here x is the anchor centre minus half the width, 1000 − 160 = 840, and y is the
    // anchor bottom, 27.
    EXPECT_EQ(tray_bottom_center({1000, 27, 0, 0}, 320, 440, screen), (Point{840, 27}));
    // The icon centre is 1000 + 12 = 1012, so x = 1012 − 160 = 852. Its bottom, 0 + 24 = 24, is
    // above the work area top of 27, so y becomes 27.
    EXPECT_EQ(tray_bottom_center({1000, 0, 24, 24}, 320, 440, screen), (Point{852, 27}));  // icon box: below it
    // x = 1910 − 160 = 1750 would end at 2070, past 1920, so x is pulled back to 1920 − 320 =
    // 1600.
    EXPECT_EQ(tray_bottom_center({1910, 27, 0, 0}, 320, 440, screen), (Point{1600, 27}));  // right edge
    // 5 − 160 = −155 lies left of the work area, so x becomes 0.
    EXPECT_EQ(tray_bottom_center({5, 27, 0, 0}, 320, 440, screen), (Point{0, 27}));        // left edge
    const Rect bottom_panel{0, 0, 1920, 1040};
    // x is pulled back to 1600 as in the right-edge case. y is kept so the popover ends at the
    // work area bottom: 1040 − 440 = 600.
    EXPECT_EQ(tray_bottom_center({1800, 1060, 0, 0}, 320, 440, bottom_panel),
              (Point{1600, 600}));  // above a bottom panel
    const Rect second_monitor{1920, 0, 1280, 1024};
    // 1930 − 160 = 1770 lies left of this monitor's left edge at 1920, so x is raised to 1920.
    EXPECT_EQ(tray_bottom_center({1930, 0, 0, 0}, 320, 440, second_monitor), (Point{1920, 0}));
    EXPECT_EQ(tray_bottom_center({1000, 27, 0, 0}, 320, 440), (Point{840, 27}));  // no known work area: not clamped
    // Without a work area nothing is clamped: x = 5 + 5 − 160 = −150 and y = 5 + 20 = 25.
    EXPECT_EQ(tray_bottom_center({5, 5, 10, 20}, 320, 440), (Point{-150, 25}));
    const Rect tiny{0, 0, 200, 300};
    // The popover is larger than this area in both directions. x = 100 − 160 = −60 and y = 10
    // would be pushed back by the right and bottom edges, but the left and top edges win, giving
    // (0, 0).
    EXPECT_EQ(tray_bottom_center({100, 10, 0, 0}, 320, 440, tiny), (Point{0, 0}));
}

}  // namespace
}  // namespace tavolen_lib::tray
