#include "desktop/run.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "gtk/automation.hpp"
#include "gtk/glib_log_bridge.hpp"
#include "gtk/quit_action.hpp"
#include "gtk/web_shell.hpp"
#include "http/global_init.hpp"
#include "lib/app.hpp"
#include "lib/bridge/app_page_host.hpp"
#include "lib/config/paths.hpp"
#include "lib/config/shell_config.hpp"
#include "log/log.hpp"
#include "notifications/show_notification.hpp"
#include "notifications/user_timer.hpp"
#include "platform/glib_owned.hpp"
#include "platform/icon/default_icon.hpp"
#include "platform/tray/sni_tray.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(kFatalExitStatus);
}

// An exception that escapes anywhere (a thread, a noexcept frame) ends the
// process with the fatal status, never with an abort.
[[noreturn]] void on_terminate() {
    std::string what = "unknown exception";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    die("Tavolen stopped on an unexpected failure: " + what);
}

// The primary instance's state: built when GApplication says this process is
// the one that runs (a second launch only forwards its arguments).
class Desktop {
public:
    Desktop(GtkApplication* application, TestRunOptions options)
        : application_(application), options_(std::move(options)) {}

    void start() {
        // WM_CLASS's class part, which GTK's start-up has just set to the
        // program name capitalised: the identifier too, before any window.
        gdk_set_program_class(std::string(kAppIdentifier).c_str());
        // Before WebKit creates them (0755) or writes a file there.
        auto folders = make_app_folders_private();
        if (!folders) die("Building the application failed: " + folders.error());
        set_default_icon();
        shell_ = std::make_unique<gtk::WebShell>(application_, folders->data / "webkit", folders->cache);

        PlatformServices services;
        auto main_thread = std::make_unique<platform::GlibMainThread>();
        auto windows = std::make_unique<gtk::GtkWindows>(*shell_, *main_thread);
        gtk::GtkWindows* raw_windows = windows.get();
        // Before any window exists: the views are created controlled by automation.
        if (options_.allow_automation) gtk::allow_automation(*shell_, *raw_windows);
        services.events = std::make_unique<gtk::GtkEventEmitter>(*windows, *main_thread);
        services.main_thread = std::move(main_thread);
        services.windows = std::move(windows);
        services.opener = std::make_unique<platform::GioUrlOpener>();
        services.tray = std::make_unique<platform::StatusNotifierTray>();
        auto app = App::create(std::move(services), std::move(options_.driver_options));
        if (!app) die("Building the application failed: " + app.error());
        app_ = std::move(app).value();
        if (options_.install_services) options_.install_services(*app_);
        page_host_ = std::make_unique<AppPageHost>(*app_);
        raw_windows->attach(*page_host_);
        app_->set_exit([this](int status) {
            exit_status_ = status;
            g_application_quit(G_APPLICATION(application_));
        });
        // Ctrl+Q in either window: the tray menu's quit item, by the same road.
        gtk::install_quit_action(application_, [app = app_.get()] { app->exit(0); });
        register_application(*app_);
        // The tray icon lives on without windows: keep the loop running.
        g_application_hold(G_APPLICATION(application_));
    }

    // The first activation creates the main window and runs the set-up step.
    void ensure_ready() {
        if (ready_) return;
        ready_ = true;
        if (auto made = create_main_window(*app_); !made) die("Building the application failed: " + made.error());
        if (auto set_up = app_->run_setup_step(); !set_up) die("Failed to set up the application: " + set_up.error());
    }

    void activate() {
        bool first = !ready_;
        ensure_ready();
        if (first) return;
        RunEvent event;
        event.kind = RunEvent::Kind::Reopen;
        app_->handle_run_event(event);
    }

    void open(GFile** files, gint count) {
        ensure_ready();
        RunEvent event;
        event.kind = RunEvent::Kind::Opened;
        for (gint i = 0; i < count; ++i) {
            glib::String uri(g_file_get_uri(files[i]));
            if (uri) event.urls.emplace_back(uri.get());
        }
        app_->handle_run_event(event);
    }

    int exit_status() const { return exit_status_; }

private:
    static void set_default_icon() {
        auto pixels = icon::default_window_icon();
        glib::Bytes bytes(g_bytes_new_static(pixels.data(), pixels.size()));
        glib::Owned<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                icon::kDefaultIconSize, icon::kDefaultIconSize,
                                                                icon::kDefaultIconSize * 4));
        bytes.reset();  // the image holds its own reference
        gtk_window_set_default_icon(pixbuf.get());
    }

    GtkApplication* application_;
    TestRunOptions options_;
    std::unique_ptr<gtk::WebShell> shell_;
    std::unique_ptr<AppPageHost> page_host_;  // before app_: outlives the windows
    std::unique_ptr<App> app_;
    bool ready_ = false;
    int exit_status_ = 0;
};

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, TestRunOptions{}); }

int run(int argc, char** argv, TestRunOptions options) {
    std::set_terminate(on_terminate);
    if (auto installed = tavolen::log::install_global(tavolen::log::Filter::from_environment(),
                                                      tavolen::log::colour_from_environment());
        !installed)
        die(installed.error());
    gtk::route_glib_logs();
    // The weekly timer starts the executable only to show the stored request.
    if (argc == 2 && std::string_view(argv[1]) == notifications::kNotificationModeFlag) {
        auto data_dir = app_data_dir();
        if (!data_dir) die(data_dir.error());
        std::_Exit(notifications::run_notification_mode(*data_dir));
    }
    tavolen::log::info("tavolen_lib", "Tavolen starting up");
    // Before GTK and GLib start their threads. A libcurl too old for the
    // requests' options, or one that cannot set up TLS, leaves the program
    // usable without its peers: each bank or update request fails with this.
    if (auto ready = tavolen::http::global_init(); !ready)
        tavolen::log::error("tavolen_lib", "Bank and update requests are unavailable: " + ready.error());

    std::string id(kAppIdentifier);
    // The windows' name (X11's WM_CLASS name, Wayland's app id) is the
    // identifier that the desktop entry's StartupWMClass names: docks match
    // the windows to the entry by it. Set before GTK starts (the class: below).
    g_set_prgname(id.c_str());
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    Desktop desktop(application, std::move(options));
    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer d) {
                         static_cast<Desktop*>(d)->start();
                     }),
                     &desktop);
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer d) {
                         static_cast<Desktop*>(d)->activate();
                     }),
                     &desktop);
    g_signal_connect(application, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer d) {
                         static_cast<Desktop*>(d)->open(files, count);
                     }),
                     &desktop);
    int status = g_application_run(G_APPLICATION(application), argc, argv);
    // Nothing of ours runs at exit: no teardown of windows, tasks or state.
    std::fflush(nullptr);
    std::_Exit(status != 0 ? status : desktop.exit_status());
}

}  // namespace tavolen_lib
