/*
 * Opens the app's web context to WebKit automation: allow_automation flags the shell and its
 * context, and each session that starts then gets its requests for a new view answered with the
 * view of the window labelled "main", looked up in the window registry.
 */
#include "gtk/automation.hpp"

#include "gtk/web_shell.hpp"
#include "log/log.hpp"

namespace tavolen_lib::gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    auto* windows = static_cast<GtkWindows*>(user_data);
    auto main = std::static_pointer_cast<GtkWebWindow>(windows->find("main"));
    // Before "main" exists there is no view to hand out, so the request gets null.
    if (main == nullptr) {
        tavolen::log::warn("tavolen_lib", "automation asked for a view before the main window exists");
        return nullptr;
    }
    return main->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    tavolen::log::info("tavolen_lib", "automation session started",
                       {{"session", webkit_automation_session_get_id(session)}});
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), user_data);
}

}  // namespace

void allow_automation(WebShell& shell, GtkWindows& windows) {
    shell.set_automation_allowed();
    webkit_web_context_set_automation_allowed(shell.context(), TRUE);
    // The handlers keep the address of `windows`, so the registry must outlive the context's
    // sessions.
    g_signal_connect(shell.context(), "automation-started", G_CALLBACK(on_automation_started), &windows);
}

}  // namespace tavolen_lib::gtk
