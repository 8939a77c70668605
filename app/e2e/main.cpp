// tavolen-e2e: the real desktop program (GTK windows, WebKit views, tray,
// session) with the test driver's options, for the real-app tests only: never
// installed. WebKitWebDriver starts it as its browser and drives both windows.
//
//   tavolen-e2e [--auth JSON] [--plaid-base-url URL] [--plaid-ca-file FILE]
//               [--simplefin-base-url URL] [--simplefin-ca-file FILE]
//               [--installation-defaults FILE] [--clock-start RFC3339] [tavolen://...]
//
// A tavolen:// address goes to GApplication as the shipped program's
// arguments do: a second start with one hands it to the running instance
// (which emits it to the pages) and exits.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/run.hpp"
#include "driver_options/driver_options_parse.hpp"
#include "driver_options/test_services.hpp"
#include "http/global_init.hpp"
#include "platform/deep_link/deep_link.hpp"

int main(int argc, char** argv) {
    using namespace tavolen_lib;
    // Before the service clients below are made; run() logs the answer.
    (void)tavolen::http::global_init();
    // Our options for us, the addresses for GApplication: it would refuse our options.
    std::vector<char*> ours{argv[0]};
    std::vector<char*> addresses{argv[0]};
    const std::string scheme = std::string(deep_link::kScheme) + "://";
    for (int i = 1; i < argc; ++i)
        (std::string_view(argv[i]).starts_with(scheme) ? addresses : ours).push_back(argv[i]);
    ours.push_back(nullptr);
    auto options = driver::parse_options(static_cast<int>(ours.size()) - 1, ours.data());
    if (!options) {
        std::fprintf(stderr, "tavolen-e2e: %s\n", options.error().c_str());
        return 2;
    }
    auto services = driver::TestServices::create(*options);
    if (!services) {
        std::fprintf(stderr, "tavolen-e2e: %s\n", services.error().c_str());
        return 2;
    }
    const int address_count = static_cast<int>(addresses.size());
    addresses.push_back(nullptr);
    return run(address_count, addresses.data(),
               TestRunOptions{std::move(options).value(), true,
                              [installing = std::move(services).value()](App& app) { installing.install(app); }});
}
