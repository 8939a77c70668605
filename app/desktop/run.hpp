#pragma once
// The desktop program's start-up: logging, the TLS back end, the application
// state, plugins, command table and set-up step, then the GTK event loop until
// the user quits. Returns the process's exit status: 101 for a fatal start-up
// failure (its message on standard error).

#include <functional>
#include <optional>

#include "lib/config/driver_options.hpp"

namespace tavolen_lib {

class App;

inline constexpr int kFatalExitStatus = 101;

// What only the real-app test executable asks of the desktop program; the
// shipped `tavolen` runs with none of it.
struct TestRunOptions {
    std::optional<DriverOptions> driver_options;
    bool allow_automation = false;  // WebKitWebDriver may drive both windows
    // Replaces the App's session services once it is made, before any command.
    std::function<void(App&)> install_services;
};

int run(int argc, char** argv);
int run(int argc, char** argv, TestRunOptions options);

}  // namespace tavolen_lib
