// The test driver: the application's command table and handlers with the
// windows, tray and event emitter replaced by recording stand-ins, spoken to
// through JSON lines on standard input and output.
//
//   {"id":1,"invoke":"is_authenticated","args":{}}   -> {"id":1,"ok":true,"value":false}
//   {"id":2,"query":"ui"}                             -> {"id":2,"ok":true,"value":{...}}   (queries.hpp)
//   {"id":6,"query":"idle"}                           -> {"id":6,"ok":true} once no task is running
//   {"id":7,"state_fault":"poison_mutex"}             -> {"id":7,"ok":true}                 (queries.hpp)
//   {"id":3,"open_urls":["tavolen://sync"]}           -> {"id":3,"ok":true}
//   {"id":4,"tray":"left_click","x":10,"y":20}        -> {"id":4,"ok":true}
//   {"id":5,"menu":"open_dashboard"}                  -> {"id":5,"ok":true}
//   {"id":8,"clock":"2025-03-12T12:00:00Z"}           -> {"id":8,"ok":true} once idle, the core's "now"
//                                                        moved there and running on, as --clock-start sets it
//   every emitted event:                                 {"event":"...","payload":...}
//
// At end of input it waits for every task, detached ones included, and exits 0.
#include <glib.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.hpp"
#include "driver/line_writer.hpp"
#include "driver/queries.hpp"
#include "driver_options/driver_options_parse.hpp"
#include "driver_options/shifted_clock.hpp"
#include "driver_options/test_services.hpp"
#include "headless/headless_services.hpp"
#include "http/global_init.hpp"
#include "lib/app.hpp"
#include "lib/bridge/invoke.hpp"
#include "log/log.hpp"
#include "platform/glib_owned.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib::driver {

namespace {

// Used for start-up failures, the same 101 that main returns when an exception escapes.
constexpr int kFatalStatus = 101;

class Driver {
public:
    // Only a reference is kept, so the LineWriter must outlive the driver; in run_driver both live
    // until run returns.
    explicit Driver(LineWriter& out) : out_(out) {}

    tavolen::Result<void, std::string> start(DriverOptions driver_options) {
        // The App is built first; the test services, command registration, main window and set-up
        // step all need it.
        TRY(build_app(std::move(driver_options)));
        // Only the test executables replace the system's prompt and the
        // core's service clients.
        if (const auto& options = app_->driver_options()) {
            // Installed before register_application, so no registered command can run against the
            // services being replaced; a failure to create them ends start through TRY.
            const TestServices services = TRY(TestServices::create(*options));
            services.install(*app_);
        }
        register_application(*app_);
        // The main window exists before the set-up step runs, and either failure ends start with
        // its own prefix.
        if (auto made = create_main_window(*app_); !made)
            return tavolen::fail("failed to create the main window: " + made.error());
        if (auto set_up = app_->run_setup_step(); !set_up) return tavolen::fail("setup failed: " + set_up.error());
        return {};
    }

    int run() {
        // A new loop on the default GLib context, not running yet.
        loop_.reset(g_main_loop_new(nullptr, FALSE));
        // The reader starts before the loop runs; anything it posts waits until the loop
        // dispatches it.
        std::thread reader([this] { read_input(); });
        g_main_loop_run(loop_.get());
        // The loop only quits from finish_when_idle, which the reader posts after end of input, so
        // by then the reader has left its read loop.
        reader.join();
        loop_.reset();
        // With no exit requested by the App, the status is 0.
        return exit_status_.value_or(0);
    }

private:
    tavolen::Result<void, std::string> build_app(DriverOptions driver_options) {
        // Every emitted event becomes a {"event","payload"} line through the same LineWriter as
        // the replies, so event lines and reply lines are never interleaved mid-line.
        auto headless = platform::make_headless_services(std::make_unique<platform::RecordingEmitter>(
            [&out = out_](const std::string& event, const Json& payload) {
                out.write(Json{{"event", event}, {"payload", payload}});
            }));
        stand_ins_ = headless.stand_ins;
        app_ = TRY(App::create(std::move(headless.services), std::move(driver_options)));
        // This only records the status; handle_line acts on it after the request that caused it.
        app_->set_exit([this](int status) { exit_status_ = status; });
        stand_ins_.windows->set_focus_listener([this](const std::string& label, bool focused) {
            RunEvent event;
            event.kind = RunEvent::Kind::FocusChanged;
            event.window_label = label;
            event.focused = focused;
            app_->handle_run_event(event);
        });
        return {};
    }

    void read_input() {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Each line is copied into its closure because `line` is overwritten by the next
            // getline.
            app_->main_thread().post([this, line] { handle_line(line); });
        }
        // Posted after every line's handler, so finishing starts only after every request has been
        // handled.
        app_->main_thread().post([this] { finish_when_idle(); });
    }

    void finish_when_idle() {
        when_idle([this] { g_main_loop_quit(loop_.get()); });
    }

    // Runs `then` on the main thread once no task, detached or not, is queued
    // or running. Tasks may still queue main-thread work, so the last check
    // runs on the main thread after everything queued before it.
    void when_idle(std::function<void()> then) {
        // When already idle, `then` runs right away on the calling thread, which is the main
        // thread.
        if (app_->runtime().idle()) {
            then();
            return;
        }
        // Otherwise a detached thread blocks in wait_idle and then posts a fresh check; that check
        // can find new tasks queued meanwhile and wait again, so `then` runs only after a check
        // that sees idle on the main thread.
        std::thread([this, then = std::move(then)] {
            app_->runtime().wait_idle();
            app_->main_thread().post([this, then] { when_idle(then); });
        }).detach();
    }

    void handle_line(const std::string& line) {
        // Lines made only of spaces, tabs or carriage returns are skipped without any reply.
        if (line.find_first_not_of(" \t\r") == std::string::npos) return;
        // Parsing without exceptions yields a discarded value on bad JSON; arrays and scalars are
        // rejected too, and the reply carries a null id because no id could be read.
        Json request = Json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            reply_error(nullptr, "malformed request: expected one JSON object per line");
            return;
        }
        // The id is echoed exactly as given, of any JSON type; a missing one is echoed as null.
        Json id = request.contains("id") ? request["id"] : Json(nullptr);
        // The first key in this order wins: a line with both "invoke" and "query" is treated as an
        // invoke.
        if (request.contains("invoke")) {
            handle_invoke(id, request);
        } else if (request.contains("query")) {
            handle_query(id, request["query"]);
        } else if (request.contains("state_fault")) {
            handle_state_fault(id, request["state_fault"]);
        } else if (request.contains("open_urls")) {
            handle_open_urls(id, request["open_urls"]);
        } else if (request.contains("tray")) {
            handle_tray(id, request);
        } else if (request.contains("menu")) {
            handle_menu(id, request["menu"]);
        } else if (request.contains("reopen")) {
            RunEvent event;
            event.kind = RunEvent::Kind::Reopen;
            app_->handle_run_event(event);
            reply_ok(id);
        } else if (request.contains("close")) {
            handle_close(id, request["close"]);
        } else if (request.contains("clock")) {
            handle_clock(id, request["clock"]);
        } else {
            reply_error(id, "unknown request: expected invoke, query, state_fault, open_urls, tray, menu, reopen, "
                            "close or clock");
        }
        // If a request made the App exit during its handling, output is flushed and the process
        // ends at once, with no teardown and no further lines read.
        if (exit_status_) {
            std::fflush(nullptr);
            std::_Exit(*exit_status_);
        }
    }

    void handle_invoke(const Json& id, const Json& request) {
        const Json& name = request["invoke"];
        if (!name.is_string()) return reply_error(id, "malformed request: `invoke` must be a string");
        // A missing or null `args` is treated as an empty object.
        Json args = request.contains("args") ? request["args"] : Json::object();
        if (args.is_null()) args = Json::object();
        if (!args.is_object()) return reply_error(id, "malformed request: `args` must be an object");
        // The origin defaults to the main window as an app page; each field is replaced only when
        // the request gives it with the right JSON type, and a wrongly typed one is ignored.
        InvokeOrigin origin{"main", true};
        if (request.contains("window") && request["window"].is_string()) origin.window_label = request["window"];
        if (request.contains("app_page") && request["app_page"].is_boolean()) origin.app_page = request["app_page"];
        LineWriter& out = out_;
        // The responder may answer later from another thread; it captures the writer by reference
        // and the id by value.
        Responder responder(
            [&out, id](Answer answer) {
                if (answer)
                    out.write(Json{{"id", id}, {"ok", true}, {"value", std::move(answer).value()}});
                else
                    out.write(Json{{"id", id}, {"ok", false}, {"error", std::move(answer).error()}});
            },
            name.get<std::string>());
        invoke(*app_, origin, name.get<std::string>(), args, std::move(responder));
    }

    void handle_query(const Json& id, const Json& what) {
        // Answered later, from the main thread, once every task has ended.
        if (what == "idle") return when_idle([this, id] { reply_ok(id); });
        auto answer = answer_query(*app_, stand_ins_, what);
        if (!answer) return reply_error(id, std::move(answer).error());
        reply_value(id, std::move(answer).value());
    }

    // Between tasks only, and every clock stays alive to the end: a reader on
    // another thread may still hold the one it replaced.
    void handle_clock(const Json& id, const Json& start) {
        // A non-string value and an unparsable string both get the same error.
        auto at = start.is_string() ? tavolen::parse_rfc3339(start.get<std::string>()) : std::nullopt;
        if (!at) return reply_error(id, "malformed request: `clock` must be an RFC 3339 time");
        // The clock is built now but installed only when no task is running.
        auto installed = std::make_shared<ShiftedClock>(*at);
        when_idle([this, id, installed] {
            // Each clock request adds two entries: the clock that set_clock replaced and the newly
            // installed one.
            retired_clocks_.push_back(tavolen::set_clock(installed));
            retired_clocks_.push_back(installed);
            reply_ok(id);
        });
    }

    void handle_state_fault(const Json& id, const Json& fault) {
        auto done = apply_state_fault(*app_, fault);
        if (!done) return reply_error(id, std::move(done).error());
        reply_ok(id);
    }

    void handle_open_urls(const Json& id, const Json& urls) {
        // One non-string element rejects the whole request before any URL reaches the App.
        if (!urls.is_array()) return reply_error(id, "malformed request: `open_urls` must be a list of strings");
        RunEvent event;
        event.kind = RunEvent::Kind::Opened;
        for (const auto& url : urls) {
            if (!url.is_string()) return reply_error(id, "malformed request: `open_urls` must be a list of strings");
            event.urls.push_back(url.get<std::string>());
        }
        app_->handle_run_event(event);
        reply_ok(id);
    }

    void handle_tray(const Json& id, const Json& request) {
        const Json& kind = request["tray"];
        platform::TrayIconEvent event;
        using K = platform::TrayIconEvent::Kind;
        using B = platform::MouseButton;
        using S = platform::ButtonState;
        // Each name maps to a kind, button and state; kinds other than clicks carry Left and
        // Released. The coordinates are filled in below.
        if (kind == "left_click") event = {K::Click, B::Left, S::Released, 0, 0};
        else if (kind == "left_press") event = {K::Click, B::Left, S::Pressed, 0, 0};
        else if (kind == "right_click") event = {K::Click, B::Right, S::Released, 0, 0};
        else if (kind == "middle_click") event = {K::Click, B::Middle, S::Released, 0, 0};
        else if (kind == "double_click") event = {K::DoubleClick, B::Left, S::Released, 0, 0};
        else if (kind == "enter") event = {K::Enter, B::Left, S::Released, 0, 0};
        else if (kind == "move") event = {K::Move, B::Left, S::Released, 0, 0};
        else if (kind == "leave") event = {K::Leave, B::Left, S::Released, 0, 0};
        else
            return reply_error(id, "unknown tray event: expected left_click, left_press, right_click, middle_click, "
                                   "double_click, enter, move or leave");
        auto coordinate = [&](const char* key) -> std::optional<int> {
            // A missing coordinate counts as 0; a present one must be an integer within
            // ±1,000,000, so 2000000 or 1.5 is rejected.
            if (!request.contains(key)) return 0;
            const Json& v = request[key];
            if (!v.is_number_integer()) return std::nullopt;
            auto n = v.get<long long>();
            if (n < -1'000'000 || n > 1'000'000) return std::nullopt;
            return static_cast<int>(n);
        };
        auto x = coordinate("x");
        auto y = coordinate("y");
        if (!x || !y) return reply_error(id, "malformed request: `x` and `y` must be integers");
        event.x = *x;
        event.y = *y;
        // The event goes only to the first tray icon; with no icon the request is still answered
        // ok.
        if (auto icon = stand_ins_.tray->first_icon()) stand_ins_.tray->deliver_icon_event(*icon, event);
        reply_ok(id);
    }

    void handle_menu(const Json& id, const Json& item) {
        if (!item.is_string()) return reply_error(id, "malformed request: `menu` must be a string");
        // As with tray events, only the first icon gets the item, and the reply is ok even without
        // an icon.
        if (auto icon = stand_ins_.tray->first_icon())
            stand_ins_.tray->deliver_menu_item(*icon, item.get<std::string>());
        reply_ok(id);
    }

    void handle_close(const Json& id, const Json& label) {
        if (!label.is_string()) return reply_error(id, "malformed request: `close` must be a window label");
        RunEvent event;
        event.kind = RunEvent::Kind::CloseRequested;
        event.window_label = label.get<std::string>();
        // Handlers may set close_prevented on the event, which is read after this call.
        app_->handle_run_event(event);
        // Without a handler keeping it, a closed window is gone: hidden here.
        if (!event.close_prevented)
            if (auto window = app_->windows().find(event.window_label)) (void)window->hide();
        reply_ok(id);
    }

    // Every reply has "id" and "ok"; a value or an error is added only by the two helpers below.
    void reply_ok(const Json& id) { out_.write(Json{{"id", id}, {"ok", true}}); }
    void reply_value(const Json& id, Json value) {
        out_.write(Json{{"id", id}, {"ok", true}, {"value", std::move(value)}});
    }
    void reply_error(const Json& id, std::string message) {
        out_.write(Json{{"id", id}, {"ok", false}, {"error", std::move(message)}});
    }

    LineWriter& out_;
    platform::HeadlessStandIns stand_ins_;
    std::unique_ptr<App> app_;
    glib::MainLoop loop_;
    // Set by the App's exit callback; handle_line ends the process when it finds it set after a
    // request.
    std::optional<int> exit_status_;
    // Every retired clock is kept until the driver is destroyed.
    std::vector<std::shared_ptr<const tavolen::Clock>> retired_clocks_;  // main thread only
};

// Bad command-line options end with status 2 and a "tavolen-driver:" prefix, a logging set-up
// failure ends with 101, and an HTTP set-up failure is only logged.
int run_driver(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tavolen-driver: %s\n", options.error().c_str());
        return 2;
    }
    if (auto installed = tavolen::log::install_global(tavolen::log::Filter::from_environment(),
                                                      tavolen::log::colour_from_environment());
        !installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return kFatalStatus;
    }
    tavolen::log::info("tavolen_lib", "Tavolen starting up");
    // Before the driver's threads start.
    if (auto ready = tavolen::http::global_init(); !ready)
        tavolen::log::error("tavolen_lib", "Bank and update requests are unavailable: " + ready.error());
    LineWriter out;
    Driver driver(out);
    // A start-up failure ends with 101 before the main loop or the reader thread exists.
    if (auto started = driver.start(std::move(options).value()); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return kFatalStatus;
    }
    return driver.run();
}

}  // namespace

}  // namespace tavolen_lib::driver

// Any exception escaping the driver is reported on standard error and ends the process with 101.
int main(int argc, char** argv) {
    try {
        return tavolen_lib::driver::run_driver(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolen-driver: fatal: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tavolen-driver: fatal: unknown exception\n");
    }
    return 101;
}
