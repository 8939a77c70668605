/*
 * Implements the notification mode: run_notification_mode loads the stored request and
 * show_notification sends it over the session bus. Before calling Notify, wait_for_server runs a
 * private GLib main context until the notifications name has an owner or the wait runs out. It
 * then keeps iterating until the watch is released, so the ServerWait on its stack outlives every
 * callback. The body is markup-escaped and the server's id is returned.
 */
#include "notifications/show_notification.hpp"

#include <gio/gio.h>

#include "log/log.hpp"
#include "notifications/notifications_log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::notifications {
namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";

// Flags set by the watch and timeout callbacks and polled by wait_for_server's loops; the struct
// lives on that function's stack.
struct ServerWait {
    bool appeared = false;
    bool timed_out = false;
    bool said_waiting = false;
    bool released = false;  // the watch calls nothing more
};

void on_server_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<ServerWait*>(data)->appeared = true;
}

// The watch's first answer when the name has no owner and the bus could not
// start one.
void on_server_missing(GDBusConnection*, const gchar*, gpointer data) {
    auto& state = *static_cast<ServerWait*>(data);
    // said_waiting limits the message to one log line, however many times the name is reported
    // missing.
    if (state.said_waiting) return;
    state.said_waiting = true;
    tavolen::log::info(kLogTarget, "waiting for a notifications server");
}

void on_watch_released(gpointer data) { static_cast<ServerWait*>(data)->released = true; }

gboolean on_server_wait_over(gpointer data) {
    static_cast<ServerWait*>(data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

// True once the server's name has an owner: at once when it has one or the
// bus can start one, else when a desktop takes the name within `wait`.
bool wait_for_server(GDBusConnection* bus, std::chrono::milliseconds wait) {
    glib::MainContext context(g_main_context_new());
    // Making this context the thread default has the watch's callbacks dispatched on it, and only
    // this function iterates it.
    g_main_context_push_thread_default(context.get());
    ServerWait state;
    const guint watch =
        g_bus_watch_name_on_connection(bus, kServerName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, on_server_appeared,
                                       on_server_missing, &state, on_watch_released);
    // With the default wait of five minutes, this is a timeout of 300000 ms.
    glib::Source timeout(g_timeout_source_new(static_cast<guint>(wait.count())));
    g_source_set_callback(timeout.get(), on_server_wait_over, &state, nullptr);
    g_source_attach(timeout.get(), context.get());
    while (!state.appeared && !state.timed_out) g_main_context_iteration(context.get(), TRUE);
    // Destroying the source stops it from firing into state after the function returns, including
    // when the name appeared first.
    g_source_destroy(timeout.get());
    // After unwatching, the watch still calls on_watch_released on this context, so the loop that
    // follows runs until released is set.
    g_bus_unwatch_name(watch);
    while (!state.released) g_main_context_iteration(context.get(), TRUE);
    g_main_context_pop_thread_default(context.get());
    return state.appeared;
}

}  // namespace

std::string escape_body_markup(const std::string& body) {
    // Passing the byte length escapes the whole string, turning markup characters such as & and <
    // into entities.
    glib::String escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return std::string(escaped.get());
}

tavolen::Result<unsigned, std::string> show_notification(const NotificationRequest& request,
                                                         std::chrono::milliseconds server_wait) {
    glib::Error error;
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return tavolen::fail(std::string("no session bus: ") + (error ? error->message : "unknown error"));
    if (!wait_for_server(bus.get(), server_wait))
        return tavolen::fail(std::string("no notifications server appeared on the session bus"));
    const std::string body = escape_body_markup(request.body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop-entry hint lets the server link the notification to the application's desktop
    // file.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.tavolen.app"));
    const gchar* no_actions[] = {nullptr};
    // Notify's arguments, in order: app name, replaces id 0 for a new notification, icon, summary,
    // escaped body, no actions, hints, and expire timeout -1 for the server's default.
    glib::Variant reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "Notify",
                                    g_variant_new("(susss^asa{sv}i)", "Tavolen", 0u, "com.tavolen.app",
                                                  request.title.c_str(), body.c_str(), no_actions, &hints, -1),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, glib::out(error)));
    // The connection is released before the reply is examined; the reply and the error hold their
    // own data.
    bus.reset();
    if (!reply) return tavolen::fail(std::string("Notify failed: ") + (error ? error->message : "unknown error"));
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    return unsigned{id};
}

int run_notification_mode(const std::filesystem::path& data_dir, std::chrono::milliseconds server_wait) {
    auto request = load_request(data_dir);
    if (!request) {
        tavolen::log::warn(kLogTarget, "weekly notification not shown", {{"error", request.error()}});
        return 1;
    }
    auto shown = show_notification(*request, server_wait);
    if (!shown) {
        tavolen::log::warn(kLogTarget, "weekly notification not shown", {{"error", shown.error()}});
        return 1;
    }
    tavolen::log::info(kLogTarget, "weekly notification shown", {{"id", request->identifier}});
    return 0;
}

}  // namespace tavolen_lib::notifications
