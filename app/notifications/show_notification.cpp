#include "notifications/show_notification.hpp"

#include <gio/gio.h>

#include "log/log.hpp"
#include "notifications/notifications_log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::notifications {

std::string escape_body_markup(const std::string& body) {
    glib::String escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return std::string(escaped.get());
}

tavolen::Result<unsigned, std::string> show_notification(const NotificationRequest& request) {
    glib::Error error;
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return tavolen::fail(std::string("no session bus: ") + (error ? error->message : "unknown error"));
    const std::string body = escape_body_markup(request.body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.tavolen.app"));
    const gchar* no_actions[] = {nullptr};
    glib::Variant reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "Notify",
                                    g_variant_new("(susss^asa{sv}i)", "Tavolen", 0u, "com.tavolen.app",
                                                  request.title.c_str(), body.c_str(), no_actions, &hints, -1),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, glib::out(error)));
    bus.reset();
    if (!reply) return tavolen::fail(std::string("Notify failed: ") + (error ? error->message : "unknown error"));
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    return unsigned{id};
}

int run_notification_mode(const std::filesystem::path& data_dir) {
    auto request = load_request(data_dir);
    if (!request) {
        tavolen::log::warn(kLogTarget, "weekly notification not shown", {{"error", request.error()}});
        return 1;
    }
    auto shown = show_notification(*request);
    if (!shown) {
        tavolen::log::warn(kLogTarget, "weekly notification not shown", {{"error", shown.error()}});
        return 1;
    }
    tavolen::log::info(kLogTarget, "weekly notification shown", {{"id", request->identifier}});
    return 0;
}

}  // namespace tavolen_lib::notifications
