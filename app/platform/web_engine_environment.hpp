#pragma once
// Settings of the web engine that exist only as environment variables. The web
// processes read them from the environment they inherit when they start, so
// they are set before the first thread of the program exists, and taken out
// again for every other program the application launches.

#include <array>
#include <cstdlib>

namespace tavolen_lib::platform {

struct EngineVariable {
    const char* name;
    const char* value;
};

// The pages' scripts run without JavaScriptCore's optimising tier (and so
// without the one above it): they are small and mostly run once, and the
// tier's compiler and code cost every web process 2 to 3 MiB. The first
// tier above the interpreter also waits ten times longer than its default
// before compiling a function, about 300 calls or 5,000 loop turns instead
// of 30 and 500: most of the start-up code runs a few times and stays
// interpreted (1.6 MiB less at the lock screen), while a list drawn for
// hundreds of rows still compiles within the first of them.
inline constexpr std::array<EngineVariable, 3> kWebEngineEnvironment{{
    {"JSC_useDFGJIT", "false"},
    {"JSC_thresholdForJITAfterWarmUp", "5000"},
    {"JSC_thresholdForJITSoon", "1000"},
}};

// Call before any thread starts. A value already in the environment is kept.
inline void set_web_engine_environment() {
    for (const auto& variable : kWebEngineEnvironment) setenv(variable.name, variable.value, 0);
}

}  // namespace tavolen_lib::platform
