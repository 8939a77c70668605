// tavolen-e2e: the real desktop program (GTK windows, WebKit views, tray,
// session) with the test driver's options, for the real-app tests only: never
// installed. WebKitWebDriver starts it as its browser and drives both windows.
//
//   tavolen-e2e [--auth JSON] [--plaid-base-url URL] [--plaid-ca-file FILE]
//               [--installation-defaults FILE]
#include <cstdio>
#include <utility>

#include "driver/driver_options_parse.hpp"
#include "driver/test_services.hpp"
#include "lib/startup/run.hpp"

int main(int argc, char** argv) {
    using namespace tavolen_lib;
    auto options = driver::parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "tavolen-e2e: %s\n", options.error().c_str());
        return 2;
    }
    if (auto installed = driver::install_test_services(*options); !installed) {
        std::fprintf(stderr, "tavolen-e2e: %s\n", installed.error().c_str());
        return 2;
    }
    // GApplication sees no options of ours: it would refuse them.
    char* program[] = {argv[0], nullptr};
    return run(1, program, TestRunOptions{std::move(options).value(), true});
}
