#pragma once
// The desktop program's start-up: logging, the TLS back end, the application
// state, plugins, command table and set-up step, then the GTK event loop until
// the user quits. Returns the process's exit status: 101 for a fatal start-up
// failure (its message on standard error).

namespace tavolen_lib {

inline constexpr int kFatalExitStatus = 101;

int run(int argc, char** argv);

}  // namespace tavolen_lib
