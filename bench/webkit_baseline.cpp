// The bare WebKitGTK start-up that the desktop program's is measured against
// (bench/startup_bench.sh): one 1200 x 800 window whose web view loads one
// small page from a custom scheme. The page's script reports its load over a
// script message handler; the report goes to standard error with the time, in
// the program's own log line format, so that one parser reads both.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Baseline</title></head>"
    "<body><h1>Baseline</h1><p>One small page from a custom scheme.</p>"
    "<script>window.webkit.messageHandlers.loaded.postMessage(location.pathname);</script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* page = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, page, sizeof kPage - 1, "text/html");
    g_object_unref(page);
}

void on_loaded(WebKitUserContentManager*, gpointer, gpointer) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::fprintf(stderr, "%s.%06lldZ  INFO webkit_baseline: Page loaded path=/\n", stamp,
                 static_cast<long long>(micros));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "baseline", serve, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "loaded");
    g_signal_connect(content, "script-message-received::loaded", G_CALLBACK(on_loaded), nullptr);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "baseline://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
