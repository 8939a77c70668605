#pragma once
// The desktop front end: GTK windows, each with a WebKit web view sharing one
// web context. The built-in pages are served from memory under the app's own
// secure scheme; the bridge ("tavolen" script message handler with reply) is
// installed only in the views of "main" and "popover" and answers only pages
// of that scheme; navigation elsewhere, popups, drops and permission requests
// are refused.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_emitter.hpp"
#include "platform/glib_owned.hpp"
#include "platform/json.hpp"
#include "platform/main_thread.hpp"
#include "platform/page_host.hpp"
#include "platform/windows.hpp"

namespace tavolen_lib::gtk {

inline constexpr std::string_view kAppScheme = "tavolen-app";
inline constexpr std::string_view kAppRoot = "tavolen-app://localhost/";

// The policy every served page carries: scripts, styles, images, fonts and
// connections only from the app itself; no plugins, frames, forms or base.
std::string_view content_security_policy();

// True when `uri` is a page of the app's own scheme and host.
bool is_app_uri(std::string_view uri);

class GtkWindows;

// One web context for every view: the asset scheme, the data directories, and
// the memory settings of a small single-page app that idles in the tray.
class WebShell {
public:
    WebShell(GtkApplication* application, const std::filesystem::path& data_dir,
             const std::filesystem::path& cache_dir);
    ~WebShell();
    WebShell(const WebShell&) = delete;
    WebShell& operator=(const WebShell&) = delete;

    WebKitWebContext* context() const { return context_.get(); }
    GtkApplication* application() const { return application_; }

    // Set only by allow_automation (automation.hpp), before any window exists.
    void set_automation_allowed() { automation_allowed_ = true; }
    bool automation_allowed() const { return automation_allowed_; }

private:
    GtkApplication* application_;
    glib::Owned<WebKitWebContext> context_;
    bool automation_allowed_ = false;
};

class GtkWebWindow final : public platform::Window {
public:
    // `related`: a view whose web process this one shares (none: a process of
    // its own); the page then loads once that view has finished loading.
    GtkWebWindow(GtkWindows& owner, const platform::WindowSpec& spec, WebKitWebView* related);
    ~GtkWebWindow() override;

    const std::string& label() const override { return label_; }
    platform::WindowResult show() override;
    platform::WindowResult hide() override;
    platform::WindowResult set_focus() override;
    tavolen::Result<bool, std::string> is_visible() const override;
    tavolen::Result<bool, std::string> is_focused() const override;
    platform::WindowResult set_position(platform::Point top_left) override;
    tavolen::Result<platform::Point, std::string> position() const override;
    tavolen::Result<platform::Size, std::string> outer_size() const override;

    WebKitWebView* view() const { return view_; }
    GtkWindow* window() const { return window_.get(); }

private:
    GtkWindows& owner_;
    std::string label_;
    glib::Owned<GtkWindow> window_;
    WebKitWebView* view_ = nullptr;
};

class GtkWindows final : public platform::Windows {
public:
    GtkWindows(WebShell& shell, platform::MainThread& main_thread);

    // The application whose commands and run events the windows reach; set
    // once before the first window is created.
    void attach(platform::PageHost& host) { host_ = &host; }

    tavolen::Result<std::shared_ptr<platform::Window>, std::string> create(const platform::WindowSpec& spec) override;
    std::shared_ptr<platform::Window> find(std::string_view label) const override;
    std::vector<std::shared_ptr<platform::Window>> all() const override;
    std::optional<platform::Rect> work_area_at(platform::Point point) const override;

    WebShell& shell() { return shell_; }
    platform::PageHost* host() const { return host_; }
    // Whether the window's pages get the bridge and the events (none before
    // the application is attached).
    bool may_invoke(std::string_view label) const { return host_ != nullptr && host_->window_may_invoke(label); }
    platform::MainThread& main_thread() { return main_thread_; }

private:
    WebShell& shell_;
    platform::MainThread& main_thread_;
    platform::PageHost* host_ = nullptr;
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
    std::vector<std::string> order_;
};

// Delivers events to the pages of every window: the fixed function below is
// called with the name and the payload's JSON text as arguments.
class GtkEventEmitter final : public platform::EventEmitter {
public:
    GtkEventEmitter(GtkWindows& windows, platform::MainThread& main_thread);
    tavolen::Result<void, std::string> emit(std::string_view event, const Json& payload) override;

private:
    GtkWindows& windows_;
    platform::MainThread& main_thread_;
};

inline constexpr std::string_view kDispatchEventFunction =
    "window.dispatchEvent(new CustomEvent('tavolen:event', "
    "{ detail: { event: name, payload: JSON.parse(payload) } }));";

}  // namespace tavolen_lib::gtk
