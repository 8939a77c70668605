/*
 * Provides the tray host's end of the session bus for tests. The spin helpers pump the default
 * GLib main context until a condition holds, so code in the same process that serves the other end
 * keeps running. TrayHost opens a connection of its own and can export a minimal
 * StatusNotifierWatcher under the watcher's well-known name. It records the items that register
 * and makes method calls and property reads that block by spinning. The destructor withdraws the
 * watcher and the signal subscription, then closes the connection.
 */
#include "fake_watcher.hpp"

#include <stdexcept>

namespace tavolen::testing {
namespace {

// Parsed once per TrayHost; start_watcher exports interfaces[0], so the watcher interface must
// stay the first one here. The properties are read-only and are answered by on_watcher_property.
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

// `done` is checked before any iteration, so a condition that already holds returns true at once.
// Each pass runs one non-blocking iteration and sleeps 1 ms, so an idle context never stalls the
// loop. False comes only when the deadline passed with `done` still false.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    // The time-out is twice the duration, so the deadline condition, not the time-out, ends the
    // spin: for 100 ms the condition turns true after about 100 ms, well before 200 ms.
    spin_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration * 2);
}

TrayHost::TrayHost() {
    // A new connection rather than the shared session singleton gives the host its own unique
    // name, so the item in the same process sees it as a separate peer. The message-bus flag makes
    // GDBus register with the bus daemon.
    tavolen_lib::glib::String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!address) throw std::runtime_error("no session bus: run the test on a private bus");
    bus_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!bus_) throw std::runtime_error("cannot connect to the session bus");
    watcher_info_.reset(g_dbus_node_info_new_for_xml(kWatcherXml, nullptr));
}

// The name and object go first, while the connection they belong to is still open; closing the
// connection comes last because unsubscribing also needs bus_.
TrayHost::~TrayHost() {
    stop_watcher();
    if (signal_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_subscription_);
    watcher_info_.reset();
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

void TrayHost::start_watcher() {
    // No set_property handler: every property is read-only. `this` is the user data, so the
    // callbacks can reach registrations_ and listener_.
    static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
    watcher_object_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher",
                                                        watcher_info_->interfaces[0], &vtable, this, nullptr, nullptr);
    bool owned = false;
    watcher_name_ = g_bus_own_name_on_connection(
        bus_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
        nullptr);
    // Blocks until the bus confirms ownership, so items started afterwards find the watcher.
    spin_until([&] { return owned; });
}

void TrayHost::stop_watcher() {
    if (watcher_name_) g_bus_unown_name(watcher_name_);
    if (watcher_object_) g_dbus_connection_unregister_object(bus_.get(), watcher_object_);
    // Zeroed ids make a second call, or one made before start_watcher, do nothing.
    watcher_name_ = 0;
    watcher_object_ = 0;
}

void TrayHost::on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        // "&s" borrows the string from `parameters`; emplace_back copies it into a std::string
        // before the invocation is completed. The listener runs after recording, so
        // registrations() already holds the service inside it.
        g_variant_get(parameters, "(&s)", &service);
        auto* host = static_cast<TrayHost*>(self);
        host->registrations_.emplace_back(service);
        if (host->listener_) host->listener_(service);
    }
    // Every method, RegisterStatusNotifierHost included, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TrayHost::on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                        GError**, gpointer) {
    std::string_view n(name);
    // Always reports a host as present, so an item treats its icon as shown. Any other name,
    // meaning RegisteredStatusNotifierItems, gets an empty list whatever registrations_ holds.
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

tavolen_lib::glib::Variant TrayHost::call(const std::string& destination, const std::string& path,
                                          const std::string& interface, const std::string& method, GVariant* parameters,
                                          std::string* error) {
    struct Pending {
        bool done = false;
        tavolen_lib::glib::Variant reply;
        std::string error;
    } pending;
    // The 5000 ms D-Bus time-out is shorter than spin_until's default 10 s, so the callback
    // completes `pending`, which lives on this stack, before the spin ends. A floating
    // `parameters` is consumed by the call.
    g_dbus_connection_call(
        bus_.get(), destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            tavolen_lib::glib::Error e;
            p->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, tavolen_lib::glib::out(e)));
            if (e) p->error = e->message;
            p->done = true;
        },
        &pending);
    spin_until([&] { return pending.done; });
    if (error) *error = pending.error;
    // On failure the reply is null and `error`, if given, receives the message; on success it is
    // set to empty.
    return std::move(pending.reply);
}

tavolen_lib::glib::Variant TrayHost::get_property(const std::string& destination, const std::string& path,
                                                  const std::string& interface, const std::string& name) {
    // Properties.Get answers a "(v)" tuple. Unpacking "v" yields a new reference that the returned
    // Variant takes; any error is dropped and the result is just null.
    tavolen_lib::glib::Variant reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", interface.c_str(), name.c_str()));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    return tavolen_lib::glib::Variant(boxed);
}

void TrayHost::watch_signal(const std::string& sender, const std::string& name) {
    // Matches the member name from `sender` on any path and interface. The count only rises while
    // the main context is iterated, so tests spin before reading signal_count.
    signal_subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), sender.c_str(), nullptr, name.c_str(), nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            ++*static_cast<int*>(data);
        },
        &signals_, nullptr);
}

}  // namespace tavolen::testing
