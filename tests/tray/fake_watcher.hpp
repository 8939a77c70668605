#pragma once
// The tray host's side of the session bus for tests: a connection of its
// own that can play the StatusNotifierWatcher and call into the item as a
// desktop's tray would. Calls are asynchronous and spin the main context, so
// the item in the same process keeps answering.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/glib_owned.hpp"

namespace tavolen::testing {

// Iterates the default main context until `done` or the time-out; answers `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void spin_for(std::chrono::milliseconds duration);

class TrayHost {
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Owns org.kde.StatusNotifierWatcher and records registrations.
    void start_watcher();
    void stop_watcher();
    const std::vector<std::string>& registrations() const { return registrations_; }
    // Called with each item's name as it registers.
    void on_registered(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }

    // A method call; answers the reply or nothing with `error` set.
    tavolen_lib::glib::Variant call(const std::string& destination, const std::string& path,
                                    const std::string& interface, const std::string& method, GVariant* parameters,
                                    std::string* error = nullptr);
    tavolen_lib::glib::Variant get_property(const std::string& destination, const std::string& path,
                                            const std::string& interface, const std::string& name);
    // Counts the signals of one name from `sender` from now on.
    void watch_signal(const std::string& sender, const std::string& name);
    int signal_count() const { return signals_; }

private:
    static void on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                         GError**, gpointer self);

    tavolen_lib::glib::Owned<GDBusConnection> bus_;
    tavolen_lib::glib::OwnedBy<GDBusNodeInfo, g_dbus_node_info_unref> watcher_info_;
    guint watcher_object_ = 0;
    guint watcher_name_ = 0;
    guint signal_subscription_ = 0;
    int signals_ = 0;
    std::vector<std::string> registrations_;
    std::function<void(const std::string&)> listener_;
};

}  // namespace tavolen::testing
