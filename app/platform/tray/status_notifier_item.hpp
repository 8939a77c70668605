#pragma once
// The tray icon as a StatusNotifierItem on the session bus: the desktop's
// tray host shows its image and tooltip, draws its dbusmenu menu on the
// secondary click and calls Activate on the primary one.
//
// Everything here runs on the main thread (the thread whose main context is
// current when the item is created); callers on other threads hand their
// requests over to it first.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "error/result.hpp"
#include "platform/glib_owned.hpp"
#include "platform/tray/popover_placement.hpp"
#include "platform/tray/tray_menu.hpp"

namespace tavolen_lib::tray {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemObjectPath = "/StatusNotifierItem";
inline constexpr const char* kMenuObjectPath = "/MenuBar";

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // rows from the top, 4 bytes per pixel
};

// An event of the tray icon, in the shape the handlers expect.
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Pressed, Released };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Released;
    Rect icon;  // position (and size, when known) on the screen
};

struct TrayOptions {
    std::string id;     // the item's id, e.g. the application's identifier
    std::string title;  // the item's name as the host lists it
    IconImage icon;
    std::string tooltip;
    std::vector<MenuEntry> menu;
    std::function<void(const TrayIconEvent&)> on_icon_event;
    MenuHandler on_menu_event;
};

class StatusNotifierItem {
public:
    // Exports the item and its menu on the session bus and registers with the
    // StatusNotifierWatcher, now and whenever a watcher appears. A missing
    // watcher is only a warning; failing to export the item is an error.
    static tavolen::Result<std::unique_ptr<StatusNotifierItem>, std::string> create(TrayOptions options);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void set_tooltip(std::string text);
    const std::string& tooltip() const { return options_.tooltip; }
    // The bus name the item is registered under.
    const std::string& bus_name() const { return bus_name_; }
    // Whether the current watcher has accepted the item.
    bool registered() const { return registered_; }

private:
    explicit StatusNotifierItem(TrayOptions options) : options_(std::move(options)) {}
    tavolen::Result<void, std::string> export_on(GDBusConnection* bus);
    void register_with_watcher();
    GVariant* property(const gchar* name) const;
    void handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);

    TrayOptions options_;
    glib::Owned<GDBusConnection> bus_;
    glib::OwnedBy<GDBusNodeInfo, g_dbus_node_info_unref> introspection_;
    guint object_id_ = 0;
    guint watch_id_ = 0;
    glib::Owned<GCancellable> cancellable_;
    std::string bus_name_;
    bool registered_ = false;
    bool watcher_seen_ = false;
    std::unique_ptr<TrayMenu> menu_;
};

}  // namespace tavolen_lib::tray
