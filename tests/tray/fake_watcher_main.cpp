// tavolen-fake-watcher: the tests' StatusNotifierWatcher as a process of its
// own, for the real-app tests: a desktop's tray host on the session bus.
// Prints "watching" once it owns the watcher's name and "registered <name>"
// for each item that registers; ends on SIGTERM or SIGINT, and the name goes
// with it, as when a desktop's panel goes away.
#include <glib-unix.h>

#include <cstdio>
#include <exception>

#include "fake_watcher.hpp"

int main() {
    try {
        tavolen::testing::TrayHost host;
        host.start_watcher();
        std::printf("watching\n");
        std::fflush(stdout);
        tavolen_lib::glib::OwnedBy<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
        auto quit = +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_CONTINUE;
        };
        g_unix_signal_add(SIGTERM, quit, loop.get());
        g_unix_signal_add(SIGINT, quit, loop.get());
        host.on_registered([](const std::string& service) {
            std::printf("registered %s\n", service.c_str());
            std::fflush(stdout);
        });
        g_main_loop_run(loop.get());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolen-fake-watcher: %s\n", e.what());
        return 1;
    }
}
