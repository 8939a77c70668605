/*
 * Registers an application action, "quit", whose activation runs the given function, and binds
 * Ctrl+Q to it under the "app." prefix, so that every window of the application answers the
 * shortcut.
 */
#include "gtk/quit_action.hpp"

#include <string>

#include "platform/glib_owned.hpp"

namespace tavolen_lib::gtk {

void install_quit_action(GtkApplication* application, std::function<void()> quit) {
    glib::Owned<GSimpleAction> action(g_simple_action_new(kQuitAction, nullptr));
    // The action holds the function until it is finalised with the application.
    auto* held = new std::function<void()>(std::move(quit));
    // The destroy notify deletes the heap copy made above when the handler is disconnected, so the
    // function lives exactly as long as the connection.
    g_signal_connect_data(
        action.get(), "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer f) { (*static_cast<std::function<void()>*>(f))(); }),
        held, +[](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); }, G_CONNECT_DEFAULT);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
    const std::string detailed = std::string("app.") + kQuitAction;
    const char* accels[] = {kQuitAccelerator, nullptr};
    gtk_application_set_accels_for_action(application, detailed.c_str(), accels);
}

}  // namespace tavolen_lib::gtk
