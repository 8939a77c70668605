#include "gtk/web_shell.hpp"

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

#include "gtk/asset_scheme.hpp"
#include "log/log.hpp"
#include "log/redact.hpp"
#include "platform/glib_owned.hpp"
#include "platform/opener/url_opener.hpp"

namespace tavolen_lib::gtk {

namespace {

constexpr const char* kLabelKey = "tavolen-window-label";
constexpr const char* kHandlerName = "tavolen";
// What the web process of the app's pages is allowed before it starts giving
// memory back (see WebShell).
constexpr guint kWebProcessMemoryLimitMiB = 128;

std::string view_label(WebKitWebView* view) {
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
    return label ? label : "";
}

// ---- the bridge -----------------------------------------------------------

// Its two references are copied along with the reply callback, which the
// page host may copy; send_reply, called once per message, releases them.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void send_reply(PendingReply pending, const std::string& text) {
    glib::Owned<JSCValue> value(jsc_value_new_string(pending.context, text.c_str()));
    webkit_script_message_reply_return_value(pending.reply, value.get());
    webkit_script_message_reply_unref(pending.reply);
    g_object_unref(pending.context);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
    auto* view = static_cast<WebKitWebView*>(user_data);
    auto* windows = static_cast<GtkWindows*>(g_object_get_data(G_OBJECT(view), "tavolen-windows"));
    JSCContext* context = jsc_value_get_context(message);
    // The view keeps the first reply context alive: releasing the last one
    // tears down a JavaScriptCore VM on every reply.
    if (g_object_get_data(G_OBJECT(view), "tavolen-reply-context") == nullptr)
        g_object_set_data_full(G_OBJECT(view), "tavolen-reply-context", g_object_ref(context), g_object_unref);
    PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
    if (windows == nullptr || windows->host() == nullptr) {
        // The bridge's failure answer, written out: there is no application
        // yet to encode it.
        send_reply(pending, R"({"ok":false,"error":"the application is not ready"})");
        return TRUE;
    }
    std::optional<std::string> text;
    if (jsc_value_is_string(message)) {
        glib::String raw(jsc_value_to_string(message));
        text = raw ? raw.get() : "";
    }

    const char* uri = webkit_web_view_get_uri(view);
    platform::PageOrigin origin{view_label(view), uri != nullptr && is_app_uri(uri)};
    platform::MainThread& main_thread = windows->main_thread();
    windows->host()->invoke(origin, std::move(text), [pending, &main_thread](std::string encoded) {
        // Replies go back to the page on the main thread, whoever answered.
        if (main_thread.is_current())
            send_reply(pending, encoded);
        else
            main_thread.post([pending, encoded] { send_reply(pending, encoded); });
    });
    return TRUE;
}

// ---- what a page may do with its view ---------------------------------------

void send_to_browser(GtkWindows* windows, const char* uri) {
    if (!opener::in_scope(uri) || windows == nullptr || windows->host() == nullptr) {
        tavolen::log::warn("tavolen_lib", "navigation away refused", {{"url", tavolen::log::redact_url(uri)}});
        return;
    }
    if (auto opened = windows->host()->open_url(uri); !opened)
        tavolen::log::warn("tavolen_lib", "failed to open url in the browser", {{"error", opened.error()}});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Leaving the app's pages, in place or in a new window: web, mail and
    // telephone links go to the desktop's handler, everything else nowhere.
    std::string target = uri;  // the decision owns the request
    webkit_policy_decision_ignore(decision);
    send_to_browser(static_cast<GtkWindows*>(user_data), target.c_str());
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    tavolen::log::warn("tavolen_lib", "popup refused");
    return nullptr;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    tavolen::log::warn("tavolen_lib", "permission request refused", {{"kind", G_OBJECT_TYPE_NAME(request)}});
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    tavolen::log::warn("tavolen_lib", "page load failed",
                       {{"window", view_label(view)}, {"url", tavolen::log::redact_url(uri ? uri : "")},
                        {"error", error ? error->message : ""}});
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    tavolen::log::error("tavolen_lib", "web process ended",
                        {{"window", view_label(view)}, {"reason", static_cast<int>(reason)}});
}

// ---- window events -----------------------------------------------------------

platform::PageHost* host_of(GtkWindows* windows) { return windows ? windows->host() : nullptr; }

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer user_data) {
    auto* windows = static_cast<GtkWindows*>(user_data);
    platform::PageHost* host = host_of(windows);
    if (host == nullptr) return FALSE;
    RunEvent event;
    event.kind = RunEvent::Kind::CloseRequested;
    event.window_label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
    host->handle_run_event(event);
    return event.close_prevented ? TRUE : FALSE;
}

gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* focus, gpointer user_data) {
    platform::PageHost* host = host_of(static_cast<GtkWindows*>(user_data));
    if (host == nullptr) return FALSE;
    RunEvent event;
    event.kind = RunEvent::Kind::FocusChanged;
    event.window_label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
    event.focused = focus->in != 0;
    host->handle_run_event(event);
    return FALSE;
}

// Switches off one of WebKit's feature flags by its identifier, if this
// WebKit has it.
void disable_feature(WebKitSettings* settings, std::string_view identifier) {
    glib::OwnedBy<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

glib::Owned<WebKitSettings> page_settings() {
    glib::Owned<WebKitSettings> owned(webkit_settings_new());
    WebKitSettings* settings = owned.get();
    // WebKitGTK 2.50 reads through a null pointer in this process when a page
    // starts a view transition, which the pages do on every navigation. Without
    // the feature the pages change at once.
    disable_feature(settings, "ViewTransitions");
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Two small pages with nothing to go back to, prefetch or keep warm.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    return owned;
}

// A view that shares its web process with another loads its page only once
// the other's has loaded, so that the two do not compete for that process
// while the window the user waits for is being drawn.
constexpr const char* kDeferredUriKey = "tavolen-deferred-uri";

void on_related_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* view = static_cast<WebKitWebView*>(user_data);
    auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kDeferredUriKey));
    if (uri == nullptr) return;  // loaded already
    std::string target = uri;
    g_object_set_data(G_OBJECT(view), kDeferredUriKey, nullptr);
    webkit_web_view_load_uri(view, target.c_str());
}

void load_when_related_loaded(WebKitWebView* view, WebKitWebView* related, const std::string& uri) {
    if (related == nullptr || !webkit_web_view_is_loading(related)) {
        webkit_web_view_load_uri(view, uri.c_str());
        return;
    }
    g_object_set_data_full(G_OBJECT(view), kDeferredUriKey, g_strdup(uri.c_str()), g_free);
    // Disconnected when `view` goes, so a related view outliving it never
    // reaches a freed view.
    g_signal_connect_object(related, "load-changed", G_CALLBACK(on_related_load_changed), view, G_CONNECT_DEFAULT);
}

// The page of a window that loads when first shown waits here until then.
// Shown, it loads just after the view's first (empty) frame: a page still
// being created in the web process while its window maps makes that frame
// wait for the page's first drawing, and when the creation loses the race the
// frame gives up only after half a second. Created after the first frame, the
// page starts at the window's final size and nothing waits.
constexpr const char* kLoadWhenShownKey = "tavolen-load-when-shown";

gboolean load_waiting_page(gpointer user_data) {
    auto* view = static_cast<WebKitWebView*>(user_data);
    auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLoadWhenShownKey));
    if (uri == nullptr) return G_SOURCE_REMOVE;
    std::string target = uri;
    g_object_set_data(G_OBJECT(view), kLoadWhenShownKey, nullptr);
    webkit_web_view_load_uri(view, target.c_str());
    return G_SOURCE_REMOVE;
}

gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), nullptr);
    // Once this frame is out, not inside its drawing.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, load_waiting_page, g_object_ref(widget), g_object_unref);
    return FALSE;
}

void load_if_waiting_to_be_shown(WebKitWebView* view) {
    if (g_object_get_data(G_OBJECT(view), kLoadWhenShownKey) == nullptr) return;
    const bool hooked = g_signal_handler_find(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                              reinterpret_cast<gpointer>(on_first_draw), nullptr) != 0;
    if (!hooked) g_signal_connect_after(view, "draw", G_CALLBACK(on_first_draw), nullptr);
}

}  // namespace

std::string_view content_security_policy() {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
           "font-src 'self' data:; connect-src 'self'; media-src 'none'; object-src 'none'; frame-src 'none'; "
           "worker-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(kAppRoot); }

// ---- the shared context ------------------------------------------------------

WebShell::WebShell(GtkApplication* application, const std::filesystem::path& data_dir,
                   const std::filesystem::path& cache_dir)
    : application_(application) {
    // Both folders are named here, never left to WebKit's defaults, which
    // follow the program name. The pages keep one thing: the theme, in local
    // storage. What else WebKit would store is off: no tracking statistics,
    // no HTTP credentials in the keyring; the pages use no cookies, IndexedDB,
    // service workers or caches, and come from the app's scheme, which
    // WebKit's disk cache never holds.
    glib::Owned<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    webkit_website_data_manager_set_itp_enabled(data.get(), FALSE);
    webkit_website_data_manager_set_persistent_credential_storage_enabled(data.get(), FALSE);
    // The web process of two small pages needs far less than the machine's
    // memory, which is WebKit's default limit: past a third of this one it
    // drops its caches, past half it also collects garbage and discards
    // compiled code (checked every 30 s); it is never killed for it.
    glib::OwnedBy<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> memory(
        webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(memory.get(), kWebProcessMemoryLimitMiB);
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                   "memory-pressure-settings", memory.get(), nullptr)));
    // Two small pages of our own need no large memory cache, but the smallest
    // model keeps nothing unreferenced: every module the page preloads is
    // dropped before its import asks for it, and is served a second time.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    register_asset_scheme(context_.get());
}

WebShell::~WebShell() = default;

// ---- windows -----------------------------------------------------------------

GtkWebWindow::GtkWebWindow(GtkWindows& owner, const platform::WindowSpec& spec, WebKitWebView* related)
    : owner_(owner), label_(spec.label) {
    glib::Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
    glib::Owned<WebKitSettings> settings = page_settings();
    const gboolean automation = owner.shell().automation_allowed() ? TRUE : FALSE;
    view_ = related != nullptr
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                               content.get(), "settings", settings.get(), "is-controlled-by-automation",
                                               automation, nullptr))
                : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner.shell().context(),
                                               "user-content-manager", content.get(), "settings", settings.get(),
                                               "is-controlled-by-automation", automation, nullptr));
    g_object_set_data_full(G_OBJECT(view_), kLabelKey, g_strdup(label_.c_str()), g_free);
    g_object_set_data(G_OBJECT(view_), "tavolen-windows", &owner);
    // Only these two windows get the bridge at all; other views have no handler.
    if (owner.may_invoke(label_)) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kHandlerName, nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::tavolen", G_CALLBACK(on_bridge_message),
                         view_);
    }
    content.reset();  // the view holds it
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &owner);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

    // GTK keeps the toplevel until it is destroyed; this is the window's own reference.
    window_.reset(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    g_object_set_data_full(G_OBJECT(window_.get()), kLabelKey, g_strdup(label_.c_str()), g_free);
    if (owner.shell().application() != nullptr) gtk_window_set_application(window_.get(), owner.shell().application());
    gtk_window_set_title(window_.get(), spec.title.c_str());
    gtk_window_set_default_size(window_.get(), spec.width, spec.height);
    gtk_window_set_decorated(window_.get(), spec.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window_.get(), spec.resizable ? TRUE : FALSE);
    gtk_window_set_keep_above(window_.get(), spec.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window_.get(), spec.skip_taskbar ? TRUE : FALSE);
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
    // No file drops: nothing from outside the app lands in its pages.
    gtk_drag_dest_unset(GTK_WIDGET(view_));
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), &owner);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_change), &owner);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_change), &owner);
    gtk_widget_show(GTK_WIDGET(view_));

    const std::string uri = std::string(kAppRoot) + spec.route;
    if (spec.load_when_shown && !spec.visible)
        g_object_set_data_full(G_OBJECT(view_), kLoadWhenShownKey, g_strdup(uri.c_str()), g_free);
    else
        load_when_related_loaded(view_, related, uri);
    if (spec.visible) {
        if (spec.focused)
            gtk_window_present(window_.get());
        else
            gtk_widget_show(GTK_WIDGET(window_.get()));
    }
}

GtkWebWindow::~GtkWebWindow() { gtk_widget_destroy(GTK_WIDGET(window_.get())); }

platform::WindowResult GtkWebWindow::show() {
    platform::assert_main_thread(owner_.main_thread());
    load_if_waiting_to_be_shown(view_);
    gtk_widget_show(GTK_WIDGET(window_.get()));
    return {};
}

platform::WindowResult GtkWebWindow::hide() {
    platform::assert_main_thread(owner_.main_thread());
    gtk_widget_hide(GTK_WIDGET(window_.get()));
    return {};
}

platform::WindowResult GtkWebWindow::set_focus() {
    platform::assert_main_thread(owner_.main_thread());
    load_if_waiting_to_be_shown(view_);  // presenting shows it
    gtk_window_present(window_.get());
    return {};
}

tavolen::Result<bool, std::string> GtkWebWindow::is_visible() const {
    platform::assert_main_thread(owner_.main_thread());
    return gtk_widget_get_visible(GTK_WIDGET(window_.get())) != 0;
}

tavolen::Result<bool, std::string> GtkWebWindow::is_focused() const {
    platform::assert_main_thread(owner_.main_thread());
    return gtk_window_is_active(window_.get()) != 0;
}

platform::WindowResult GtkWebWindow::set_position(platform::Point top_left) {
    platform::assert_main_thread(owner_.main_thread());
    gtk_window_move(window_.get(), top_left.x, top_left.y);
    return {};
}

tavolen::Result<platform::Point, std::string> GtkWebWindow::position() const {
    platform::assert_main_thread(owner_.main_thread());
    platform::Point p;
    gtk_window_get_position(window_.get(), &p.x, &p.y);
    return p;
}

tavolen::Result<platform::Size, std::string> GtkWebWindow::outer_size() const {
    platform::assert_main_thread(owner_.main_thread());
    platform::Size s;
    gtk_window_get_size(window_.get(), &s.width, &s.height);
    return s;
}

GtkWindows::GtkWindows(WebShell& shell, platform::MainThread& main_thread) : shell_(shell), main_thread_(main_thread) {}

tavolen::Result<std::shared_ptr<platform::Window>, std::string> GtkWindows::create(const platform::WindowSpec& spec) {
    platform::assert_main_thread(main_thread_);
    if (windows_.contains(spec.label)) return tavolen::fail("a window labelled " + spec.label + " already exists");
    // The windows that run the app's pages share one web process.
    WebKitWebView* related = nullptr;
    if (may_invoke(spec.label))
        for (const auto& label : order_)
            if (may_invoke(label)) {
                related = windows_.at(label)->view();
                break;
            }
    auto window = std::make_shared<GtkWebWindow>(*this, spec, related);
    windows_.emplace(spec.label, window);
    order_.push_back(spec.label);
    return std::shared_ptr<platform::Window>(window);
}

std::shared_ptr<platform::Window> GtkWindows::find(std::string_view label) const {
    platform::assert_main_thread(main_thread_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<platform::Window>> GtkWindows::all() const {
    platform::assert_main_thread(main_thread_);
    std::vector<std::shared_ptr<platform::Window>> out;
    for (const auto& label : order_) out.push_back(windows_.at(label));
    return out;
}

std::optional<platform::Rect> GtkWindows::work_area_at(platform::Point point) const {
    platform::assert_main_thread(main_thread_);
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, point.x, point.y) : nullptr;
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return platform::Rect{area.x, area.y, area.width, area.height};
}

// ---- events -----------------------------------------------------------------

GtkEventEmitter::GtkEventEmitter(GtkWindows& windows, platform::MainThread& main_thread)
    : windows_(windows), main_thread_(main_thread) {}

tavolen::Result<void, std::string> GtkEventEmitter::emit(std::string_view event, const Json& payload) {
    std::string name(event);
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    main_thread_.post([this, name, text] {
        for (const auto& window : windows_.all()) {
            auto* web = static_cast<GtkWebWindow*>(window.get());
            const char* uri = webkit_web_view_get_uri(web->view());
            if (!windows_.may_invoke(web->label()) || uri == nullptr || !is_app_uri(uri)) continue;
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
            g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
            std::string body(kDispatchEventFunction);
            webkit_web_view_call_async_javascript_function(
                web->view(), body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args), nullptr,
                nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer) {
                    glib::Error error;
                    glib::Owned<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(source), result, glib::out(error)));
                    if (error) tavolen::log::warn("tavolen_lib", "event delivery failed", {{"error", error->message}});
                },
                nullptr);
        }
    });
    return {};
}

}  // namespace tavolen_lib::gtk
