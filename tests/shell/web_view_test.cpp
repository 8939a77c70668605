// The real web views: the bridge, events, the refusals of the views and the
// served pages, driven from the test through scripts run in the pages.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "gtk/web_shell.hpp"
#include "headless/headless_tray.hpp"
#include "headless/recording.hpp"
#include "lib/app.hpp"
#include "lib/bridge/app_page_host.hpp"
#include "platform/glib_owned.hpp"
#include "setup/startup/startup.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib {
namespace {

using namespace std::chrono_literals;

// Each pass runs one non-blocking iteration of the default GLib main context, so WebKit's
// callbacks run on this thread. The 1 ms sleep avoids a busy loop. It returns false once the
// deadline passes with the condition still false.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 90s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void spin_for(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    // The timeout is one second past the duration, so the wait ends because the time was reached,
    // not by timing out.
    spin_until([&] { return std::chrono::steady_clock::now() > until; }, duration + 1s);
}

// The shell with real windows and views; the opener only records, so no
// browser starts during the tests.
struct Shell {
    tavolen::testing::TempDir dir;
    std::unique_ptr<gtk::WebShell> web;
    std::unique_ptr<AppPageHost> page_host;
    std::unique_ptr<App> app;
    gtk::GtkWindows* windows = nullptr;
    platform::RecordingOpener* opener = nullptr;

    // The main-thread object is passed by reference to the windows and to the emitter before
    // ownership moves into the services. Moving a unique_ptr leaves its object in place, so those
    // references stay valid. The raw pointers to windows and opener are taken before their owners
    // are moved.
    Shell() {
        web = std::make_unique<gtk::WebShell>(nullptr, dir / "data", dir / "cache");
        PlatformServices services;
        auto main_thread = std::make_unique<platform::GlibMainThread>();
        auto w = std::make_unique<gtk::GtkWindows>(*web, *main_thread);
        windows = w.get();
        services.events = std::make_unique<gtk::GtkEventEmitter>(*w, *main_thread);
        services.main_thread = std::move(main_thread);
        services.windows = std::move(w);
        services.tray = std::make_unique<platform::HeadlessTray>();
        auto o = std::make_unique<platform::RecordingOpener>();
        opener = o.get();
        services.opener = std::move(o);
        app = App::create(std::move(services), std::nullopt).value();
        page_host = std::make_unique<AppPageHost>(*app);
        // The page host is attached to the windows before plugins and commands are registered, so
        // every view opened later is served by it.
        windows->attach(*page_host);
        register_plugins(*app);
        register_commands(*app);
    }

    WebKitWebView* open(const std::string& label, const std::string& route = "") {
        platform::WindowSpec spec;
        spec.label = label;
        spec.route = route;
        spec.title = "Tavolen";
        auto made = windows->create(spec);
        EXPECT_TRUE(made);
        // The window is cast to its GTK type to reach the web view, and the call returns only
        // after the first load has finished.
        auto* view = static_cast<gtk::GtkWebWindow*>(made.value().get())->view();
        EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
        return view;
    }
};

Shell& shell() {
    // It is allocated and never deleted, and main ends with _Exit, so no destructor runs.
    static Shell* instance = new Shell();  // lives to the end: WebKit outlives test teardown
    return *instance;
}

// Views are cached by label and shared by every test. The route counts only on the first call for
// a label, and later calls return the same view whatever route they pass.
WebKitWebView* view_of(const std::string& label, const std::string& route = "") {
    static std::map<std::string, WebKitWebView*> views;
    auto it = views.find(label);
    if (it != views.end()) return it->second;
    return views[label] = shell().open(label, route);
}

// Runs `body` as an async function in the page with string arguments; the
// result as JSON, or {"js_error": message}.
tavolen_lib::Json run_js(WebKitWebView* view, const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& args = {}) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // Each pair becomes an entry of an a{sv} dictionary, which WebKit exposes to the function body
    // as a named parameter. Values are always strings.
    for (const auto& [k, v] : args) g_variant_builder_add(&builder, "{sv}", k.c_str(), g_variant_new_string(v.c_str()));
    struct Outcome {
        bool done = false;
        tavolen_lib::Json value;
    };
    // Shared with the callback: it may come after a timed-out wait.
    auto* shared = new std::shared_ptr<Outcome>(std::make_shared<Outcome>());
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder), nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> keep(static_cast<std::shared_ptr<Outcome>*>(data));
            Outcome* out = keep->get();
            tavolen_lib::glib::Error error;
            tavolen_lib::glib::Owned<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, tavolen_lib::glib::out(error)));
            // A script error becomes {"js_error": message} and undefined becomes null. Any other
            // value is turned into JSON text by JavaScriptCore and parsed with exceptions off, so
            // text that cannot be parsed becomes a discarded value.
            if (error) {
                out->value = tavolen_lib::Json{{"js_error", error->message}};
            } else if (value == nullptr || jsc_value_is_undefined(value.get())) {
                out->value = nullptr;
            } else {
                tavolen_lib::glib::String json(jsc_value_to_json(value.get(), 0));
                out->value = json ? tavolen_lib::Json::parse(json.get(), nullptr, false) : tavolen_lib::Json(nullptr);
            }
            out->done = true;
        },
        new std::shared_ptr<Outcome>(*shared));
    std::shared_ptr<Outcome> mine = *shared;
    // The heap wrapper held only the first shared pointer. Deleting it after taking a local copy
    // leaves the outcome owned by mine and by the callback's copy.
    delete shared;
    EXPECT_TRUE(spin_until([&] { return mine->done; }, 90s));
    return mine->value;
}

// Posts `message` to the bridge and answers the parsed reply envelope.
tavolen_lib::Json post(WebKitWebView* view, const std::string& message) {
    // The message goes in as a string argument and is never spliced into the script text, so any
    // characters reach the bridge as given. A string reply is the encoded answer and is parsed.
    // Anything else, such as a js_error object, is returned unchanged.
    auto reply =
        run_js(view, "return window.webkit.messageHandlers.tavolen.postMessage(message);", {{"message", message}});
    if (!reply.is_string()) return reply;
    return tavolen_lib::Json::parse(reply.get<std::string>(), nullptr, false);
}

TEST(WebView, MainWindowShowsTheEntryPageOverTheAppScheme) {
    auto* view = view_of("main");
    // Main opens with no route, so the page is the entry page at the app scheme's root. The page
    // must also count as a secure context.
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tavolen-app://localhost/");
    EXPECT_EQ(run_js(view, "return document.title;"), "Tavolen");
    EXPECT_EQ(run_js(view, "return window.isSecureContext;"), true);
}

// Page changes run without view transitions, which crash this WebKit; the
// pages then change at once.
TEST(WebView, PagesHaveNoViewTransitions) {
    for (auto* view : {view_of("main"), view_of("popover", "popover")}) {
        EXPECT_EQ(run_js(view, "return typeof document.startViewTransition;"), "undefined");
    }
}

TEST(WebView, BridgeAnswersThroughTheCommandTable) {
    auto* view = view_of("main");
    EXPECT_EQ(post(view, R"({"cmd":"plugin:app|page_loaded","args":{"path":"/"}})").dump(),
              R"({"ok":true,"value":null})");
    // Command lookup is case-sensitive, so "Plugin:" is not found even though the lower-case form
    // succeeds above.
    EXPECT_EQ(post(view, R"({"cmd":"Plugin:app|page_loaded"})").dump(),
              R"({"ok":false,"error":"Command Plugin:app|page_loaded not found"})");
    auto bad_args = post(view, R"({"cmd":"plugin:opener|open_url","args":{"url":3}})");
    // The argument error names the key, the command and the JSON type that was received.
    EXPECT_EQ(bad_args["error"],
              "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `3`, expected a string");
    auto refused = post(view, R"({"cmd":"plugin:process|exit","args":{"code":0}})");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("plugin:process|exit not allowed"), std::string::npos);
    auto refused_title = post(view, R"({"cmd":"plugin:window|set_title","args":{"value":"x"}})");
    EXPECT_NE(refused_title["error"].get<std::string>().find("not allowed"), std::string::npos);
}

TEST(WebView, MalformedAndOversizedMessagesAreRefusedWithoutHarm) {
    auto* view = view_of("main");
    // Text that is not JSON is reported as a malformed bridge message, while JSON of the wrong
    // shape gets the parser's own reason.
    EXPECT_NE(post(view, "not json")["error"].get<std::string>().find("malformed bridge message"), std::string::npos);
    EXPECT_NE(post(view, "[]")["error"].get<std::string>().find("expected an object"), std::string::npos);
    EXPECT_NE(post(view, R"({"cmd":"x","args":[]})")["error"].get<std::string>().find("`args`"), std::string::npos);
    // A JavaScript object instead of a string is refused with "expected JSON text", so only
    // strings are accepted.
    auto object_message = run_js(view, "return window.webkit.messageHandlers.tavolen.postMessage({cmd: 'x'});");
    ASSERT_TRUE(object_message.is_string()) << object_message.dump();
    EXPECT_NE(object_message.get<std::string>().find("expected JSON text"), std::string::npos);
    // A 5 MiB path pushes the message over the size limit. The next post checks that the bridge
    // still answers afterwards.
    auto huge = run_js(view,
                       "return window.webkit.messageHandlers.tavolen.postMessage("
                       "JSON.stringify({cmd: 'plugin:app|page_loaded', args: {path: 'x'.repeat(5 * 1024 * 1024)}}));");
    ASSERT_TRUE(huge.is_string());
    EXPECT_NE(huge.get<std::string>().find("too large"), std::string::npos);
    // Still answering afterwards.
    EXPECT_EQ(post(view, R"({"cmd":"plugin:app|page_loaded"})")["ok"], true);
}

TEST(WebView, OnlyMainAndPopoverHaveTheBridge) {
    const char* probe = "return typeof (window.webkit && window.webkit.messageHandlers &&"
                        " window.webkit.messageHandlers.tavolen);";
    EXPECT_EQ(run_js(view_of("main"), probe), "object");
    EXPECT_EQ(run_js(view_of("popover", "popover"), probe), "object");
    // The "other" window is opened here for the first time and is given no message handler, so the
    // probe sees undefined.
    EXPECT_EQ(run_js(view_of("other"), probe), "undefined");
    EXPECT_EQ(post(view_of("popover", "popover"), R"({"cmd":"plugin:app|page_loaded"})")["ok"], true);
}

TEST(WebView, EventsReachEveryAppWindowAsData) {
    auto* main = view_of("main");
    auto* popover = view_of("popover", "popover");
    const char* listen = "window.__events = []; window.addEventListener('tavolen:event', e => "
                         "window.__events.push(e.detail)); return true;";
    run_js(main, listen);
    run_js(popover, listen);
    tavolen_lib::Json payload = tavolen_lib::Json::object();
    payload["context"] = "initial_sync";
    // The message holds quotes, a closing script tag, a backslash and U+2028. If the event were
    // spliced into script text, the page could break or set __pwned.
    payload["message"] = "'); window.__pwned = 1; ('\" </script> \\ \u2028";
    ASSERT_TRUE(shell().app->events().emit("sync-failed", payload));
    for (auto* view : {main, popover}) {
        // Emitting is asynchronous, so the main loop is run until each page has recorded exactly
        // one event.
        ASSERT_TRUE(spin_until([&] { return run_js(view, "return window.__events.length;") == 1; }));
        auto got = run_js(view, "return window.__events[0];");
        EXPECT_EQ(got["event"], "sync-failed");
        // Both sides are turned into text and parsed back, so the comparison is between plain
        // nlohmann::json values.
        EXPECT_EQ(nlohmann::json::parse(got["payload"].dump()), nlohmann::json::parse(payload.dump()));
        EXPECT_EQ(run_js(view, "return typeof window.__pwned;"), "undefined");
    }
}

TEST(WebView, NavigationAwayIsRefusedAndWebLinksGoToTheOpener) {
    auto* view = view_of("main");
    auto before = shell().opener->opened().size();
    for (const char* target : {"file:///etc/passwd", "data:text/html,<p>x</p>", "tavolen://link-complete",
                               "https://example.org/away", "mailto:someone@example.org"}) {
        // The target goes in as an argument. After each attempt the view must still be at the root
        // of the app scheme.
        run_js(view, "location.href = target; return true;", {{"target", target}});
        spin_for(300ms);
        EXPECT_STREQ(webkit_web_view_get_uri(view), "tavolen-app://localhost/") << target;
    }
    // A script's window.open never makes a window (nor a browser tab).
    EXPECT_EQ(run_js(view, "return window.open('https://example.org/popup') === null;"), true);
    spin_for(300ms);
    // The count depends on test order. Earlier tests opened main, popover and other through the
    // shared cache, and the hidden-window test runs after this one.
    EXPECT_EQ(shell().windows->all().size(), 3u);  // main, popover, other
    auto opened = shell().opener->opened();
    // Only the https and mailto targets reach the opener, in the order they were tried. The file,
    // data and app-link targets are dropped without opening anything.
    ASSERT_EQ(opened.size(), before + 2);
    EXPECT_EQ(opened[before], "https://example.org/away");
    EXPECT_EQ(opened[before + 1], "mailto:someone@example.org");
    EXPECT_EQ(post(view, R"({"cmd":"plugin:app|page_loaded"})")["ok"], true);
}

TEST(WebView, ContentSecurityPolicyStopsInlineScriptAndEval) {
    auto* view = view_of("main");
    // Both an inline event handler and a script element with inline text are tried. After 300 ms,
    // neither may have set its marker.
    run_js(view, "document.body.insertAdjacentHTML('beforeend', '<img src=\"data:,\" onerror=\"window.__inline=1\">'); "
                 "const s = document.createElement('script'); s.textContent = 'window.__inline2 = 1'; "
                 "document.body.appendChild(s); return true;");
    spin_for(300ms);
    EXPECT_EQ(run_js(view, "return typeof window.__inline;"), "undefined");
    EXPECT_EQ(run_js(view, "return typeof window.__inline2;"), "undefined");
    EXPECT_EQ(run_js(view, "try { eval('1'); return 'ran'; } catch (e) { return 'blocked'; }"), "blocked");
}

TEST(WebView, PagesAreServedWithTypesFallbackAndRefusals) {
    auto* view = view_of("main");
    // /popover is served as HTML with a charset in its type, so a route maps to the page.
    auto entry = run_js(view, "const r = await fetch('/popover'); return [r.status, r.headers.get('content-type'), "
                              "(await r.text()).includes('<html')];");
    EXPECT_EQ(entry.dump(), R"([200,"text/html; charset=utf-8",true])");
    auto csp = run_js(view, "const r = await fetch('/'); return r.headers.get('content-security-policy');");
    // The policy header must equal the shell's policy string exactly.
    EXPECT_EQ(csp, std::string(gtk::content_security_policy()));
    // The engine resolves dot segments before asking; whatever reaches the
    // scheme either is refused or is one of the built-in pages.
    for (const char* path : {"/%2e%2e/%2e%2e/etc/passwd", "/../../etc/passwd", "/a/%2E/b", "/%zz", "/%00"}) {
        // A thrown fetch counts as refused, and a body with <html counts as the entry page.
        // Anything else is reported with its first 40 characters.
        auto r = run_js(view, "try { const r = await fetch(path); const t = await r.text(); "
                              "return t.includes('<html') ? 'entry page' : 'other: ' + t.slice(0, 40); } "
                              "catch (e) { return 'refused'; }",
                        {{"path", path}});
        EXPECT_TRUE(r == "refused" || r == "entry page") << path << ": " << r.dump();
    }
    // "/%zz" may pass the loop above either way, but a fetch of it alone must be refused.
    EXPECT_EQ(run_js(view, "try { await fetch('/%zz'); return 'fetched'; } catch (e) { return 'refused'; }"),
              "refused");
    // A fetch to an outside web origin must fail.
    EXPECT_EQ(
        run_js(view, "try { await fetch('https://example.org/'); return 'fetched'; } catch (e) { return 'blocked'; }"),
        "blocked");
}

TEST(WebView, PermissionRequestsAreDenied) {
    auto* view = view_of("main");
    // The race ends after 5 s with "no answer", so "denied" must come from the shell's answer and
    // not from the timeout.
    auto answer = run_js(view, "return await Promise.race([Notification.requestPermission(), "
                               "new Promise(r => setTimeout(() => r('no answer'), 5000))]);");
    EXPECT_EQ(answer, "denied");
}

// A hidden window whose page loads when it is shown: none while hidden, even
// once the window it shares its web process with has loaded; its own page
// at the first showing.
TEST(WebView, HiddenWindowThatLoadsWhenShownHasNoPageUntilThen) {
    // Main has finished loading first, so the shared web process is already running when the
    // hidden window is made.
    ASSERT_FALSE(webkit_web_view_is_loading(view_of("main")));
    platform::WindowSpec spec;
    spec.label = "shown-later";
    spec.route = "popover";
    spec.title = "Tavolen";
    spec.visible = false;
    spec.load_when_shown = true;
    auto made = shell().windows->create(spec);
    ASSERT_TRUE(made) << made.error();
    auto* view = static_cast<gtk::GtkWebWindow*>(made.value().get())->view();
    // Let the main loop run what a page load would start.
    spin_for(500ms);
    // After 500 ms of main-loop work, the hidden view still has no URI and is not loading.
    EXPECT_EQ(webkit_web_view_get_uri(view), nullptr);
    EXPECT_FALSE(webkit_web_view_is_loading(view));

    // The first show starts the load of the "popover" route. The wait lasts until a URI is set and
    // loading has stopped.
    ASSERT_TRUE(made.value()->show());
    EXPECT_TRUE(spin_until([&] { return webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view); }));
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tavolen-app://localhost/popover");
    EXPECT_EQ(run_js(view, "return location.pathname;"), "/popover");
    // Shown again: the page stays, nothing reloads.
    ASSERT_TRUE(made.value()->hide());
    // After a hide, set_focus brings the window back. The view must not start loading, so the page
    // loaded at the first showing is kept.
    ASSERT_TRUE(made.value()->set_focus());
    EXPECT_FALSE(webkit_web_view_is_loading(view));
    // It ends hidden, so the window stays open but unseen for any test that follows.
    ASSERT_TRUE(made.value()->hide());
}

}  // namespace
}  // namespace tavolen_lib

int main(int argc, char** argv) {
    // GTK is set up before any test, since the shared shell creates windows and views on first
    // use.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    // _Exit may skip flushing stdio, so output is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(status);  // no teardown of WebKit's processes from static destructors
}
