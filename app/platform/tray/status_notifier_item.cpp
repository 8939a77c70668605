/*
 * Publishes one tray icon as a StatusNotifierItem object on the session bus and keeps it
 * registered with whichever watcher is present. create connects to the bus; export_on registers
 * the object from the introspection XML, claims a conventional name or falls back to the unique
 * one, builds the menu and starts watching the watcher's name. Hosts read properties and call
 * methods through two static trampolines that forward to the instance passed as user data. The
 * watcher callbacks drive register_with_watcher and the registered_ flag. The destructor cancels
 * the pending registration before tearing down, so a late reply returns without touching the freed
 * item.
 */
#include "platform/tray/status_notifier_item.hpp"

#include <unistd.h>

#include "log/log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::tray {
namespace {

constexpr std::string_view kTarget = "tavolen_lib";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// Parsed in export_on, where its first and only interface is registered. property() and
// handle_call() match the property and method names declared here as strings.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's icon as the protocol carries it: ARGB32 pixels in network byte order.
GVariant* pixmap_variant(const IconImage& icon) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // Computed in size_t so that width times height cannot overflow int; 32 by 32 gives 1024
    // pixels, which need 4096 bytes.
    auto pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    // An icon with no width or height, or whose byte count does not match its size, yields an
    // empty array instead of a wrong image.
    if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == pixels * 4) {
        std::vector<unsigned char> argb(icon.rgba.size());
        for (std::size_t i = 0; i < pixels; ++i) {
            // Each RGBA quad is reordered to A, R, G, B. For example, R=0x10, G=0x20, B=0x30,
            // A=0xff becomes ff 10 20 30.
            argb[i * 4] = icon.rgba[i * 4 + 3];
            argb[i * 4 + 1] = icon.rgba[i * 4];
            argb[i * 4 + 2] = icon.rgba[i * 4 + 1];
            argb[i * 4 + 3] = icon.rgba[i * 4 + 2];
        }
        // g_variant_new_fixed_array copies the bytes, so the local vector may go out of scope; the
        // builder takes the new value through @ay.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

// An empty a(iiay), used where the item offers no overlay, attention or tooltip image.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The bus is fetched synchronously. If the export fails, the half-built item is dropped, and its
// destructor undoes only the steps that happened.
tavolen::Result<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(TrayOptions options) {
    glib::Error error;
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) {
        std::string message = error ? error->message : "no session bus";
        return tavolen::fail("failed to create the tray icon: " + message);
    }
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(options)));
    auto exported = item->export_on(bus.get());
    if (!exported) return tavolen::fail(exported.error());
    return item;
}

tavolen::Result<void, std::string> StatusNotifierItem::export_on(GDBusConnection* bus) {
    // Takes a reference of its own, since the caller's Owned releases one when create returns.
    bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    cancellable_.reset(g_cancellable_new());
    glib::Error error;
    introspection_.reset(g_dbus_node_info_new_for_xml(kIntrospection, glib::out(error)));
    // The XML cannot vary at run time; g_assert stops the program if parsing ever fails.
    g_assert(introspection_ != nullptr);  // the XML above is constant

    // Static because GDBus keeps this pointer while the object is registered. There is no property
    // setter because every property is read-only.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    // `this` is the user data both trampolines cast back, so the item must not move; it lives
    // behind a unique_ptr.
    object_id_ = g_dbus_connection_register_object(bus_.get(), kItemObjectPath, introspection_->interfaces[0], &vtable,
                                                   this, nullptr, glib::out(error));
    if (object_id_ == 0) {
        std::string message = error->message;
        return tavolen::fail("failed to create the tray icon: " + message);
    }

    // The protocol's conventional name; the unique name serves when it is taken.
    std::string wanted = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // Flag 4 makes RequestName fail at once when the name is taken, instead of queueing for it.
    glib::Variant reply(
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", wanted.c_str(), 4U /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    guint32 outcome = 0;
    if (reply) g_variant_get(reply.get(), "(u)", &outcome);
    // A reply of 1 means this connection is now the primary owner. Any other answer, or no reply
    // at all, falls back to the connection's unique name.
    bus_name_ = outcome == 1U ? wanted : g_dbus_connection_get_unique_name(bus_.get());

    // The menu is exported at kMenuObjectPath, the same path the Menu property reports.
    menu_ = std::make_unique<TrayMenu>(kMenuObjectPath, options_.menu, options_.on_menu_event);

    // GLib reports the initial state through one of the two callbacks: appeared if a watcher
    // already owns the name, vanished otherwise. Both callbacks receive `this`.
    watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
    return {};
}

// The order matters. Cancelling first makes a pending on_registered see CANCELLED and return.
// Unwatching next stops any appeared callback from registering again. Only then are the menu, the
// object, the name and the bus released.
StatusNotifierItem::~StatusNotifierItem() {
    if (cancellable_) {
        g_cancellable_cancel(cancellable_.get());
        cancellable_.reset();
    }
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    menu_.reset();
    if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
    // Only a name this item requested, with the org.kde. prefix, is released; a unique name begins
    // with ":" and belongs to the connection. The call sends no reply handler.
    if (bus_ && bus_name_.rfind("org.kde.", 0) == 0) {
        g_dbus_connection_call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               -1, nullptr, nullptr, nullptr);
    }
    introspection_.reset();
    bus_.reset();
}

void StatusNotifierItem::set_tooltip(std::string text) {
    options_.tooltip = std::move(text);
    // The signal carries no data and has no destination; hosts read the ToolTip property again
    // when they receive it.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemObjectPath, kItemInterface, "NewToolTip", nullptr, nullptr);
}

// Returns a new GVariant for each known property name, built from options_ at the moment of the
// read; an unknown name gives nullptr.
GVariant* StatusNotifierItem::property(const gchar* name) const {
    std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(options_.id.c_str());
    if (n == "Title") return g_variant_new_string(options_.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return pixmap_variant(options_.icon);
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
    if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" ||
        n == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (n == "ToolTip") {
        // The ToolTip structure is icon name, icon pixmaps, title and description; the tooltip
        // text goes in the title slot.
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), options_.tooltip.c_str(), "");
    }
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuObjectPath);
    return nullptr;
}

void StatusNotifierItem::handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    std::string_view m(method);
    TrayIconEvent event;
    // Scroll carries (is) rather than (ii), so it must be answered and left here, before the
    // coordinates are read.
    if (m == "Scroll") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    event.icon = Rect{x, y, 0, 0};
    // Activate maps to Left, SecondaryActivate to Middle, and anything else to Right. For example,
    // a ContextMenu call at (100, 5) produces a Right event with icon {100, 5, 0, 0}.
    if (m == "Activate") {
        event.button = TrayIconEvent::Button::Left;
    } else if (m == "SecondaryActivate") {
        event.button = TrayIconEvent::Button::Middle;
    } else {
        event.button = TrayIconEvent::Button::Right;  // ContextMenu: the host draws the menu itself
    }
    // Answer first: the handler may show windows, and the host waits for the reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The handler runs only after the reply has gone out, and only if one was given.
    if (options_.on_icon_event) options_.on_icon_event(event);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // The user data is the item that registered the object in export_on.
    static_cast<StatusNotifierItem*>(self)->handle_call(method, parameters, invocation);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError**, gpointer self) {
    return static_cast<StatusNotifierItem*>(self)->property(name);
}

void StatusNotifierItem::register_with_watcher() {
    // Asynchronous, so the main loop is not blocked. cancellable_ lets the destructor abort the
    // call, and on_registered receives `this`.
    g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_registered, this);
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
    // A cancelled call means the destructor has run, so the check comes before `self` is used at
    // all.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the item is gone
    auto* item = static_cast<StatusNotifierItem*>(self);
    // registered_ turns true only on a successful reply. After a failure it stays false until a
    // watcher appears again and a new registration is sent.
    if (reply) {
        item->registered_ = true;
        tavolen::log::info(kTarget, "Tray icon registered with the StatusNotifierWatcher");
    } else {
        tavolen::log::warn(kTarget, "Tray icon registration failed; it will be retried when a watcher appears",
                           {{"error", error ? error->message : "unknown"}});
    }
}

// Runs at start when a watcher already exists and again each time one appears, sending a new
// registration every time.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->watcher_seen_ = true;
    item->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    // icon_shown reads this flag, so the icon counts as not shown until a new watcher accepts the
    // item.
    item->registered_ = false;
    // The first answer of the watch tells whether a watcher runs at all.
    tavolen::log::warn(kTarget,
                       item->watcher_seen_
                           ? "StatusNotifierWatcher went away; the tray icon is registered again when one appears"
                           : "No StatusNotifierWatcher on the session bus; the tray icon appears when one starts");
}

}  // namespace tavolen_lib::tray
