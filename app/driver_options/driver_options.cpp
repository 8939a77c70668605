/*
 * Turns the driver's command line into DriverOptions. Each known option takes its value either
 * after an equals sign or from the next argument, and --request-timeout-ms must also be a positive
 * number of milliseconds. An unknown argument or a missing value stops parsing with an error text.
 */
#include "driver_options/driver_options_parse.hpp"

#include <charconv>
#include <string_view>

namespace tavolen_lib::driver {
namespace {

tavolen::Result<std::chrono::milliseconds, std::string> parse_milliseconds(std::string_view name,
                                                                           const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars must consume the whole text and give a value above zero: "250" gives 250 ms,
    // while "250ms", "0", "-5", an empty text or an out-of-range number all fail.
    if (ec != std::errc() || stop != end || value <= 0)
        return tavolen::fail("option " + std::string(name) + " needs a positive number of milliseconds");
    return std::chrono::milliseconds(value);
}

}  // namespace

tavolen::Result<DriverOptions, std::string> parse_options(int argc, char** argv) {
    DriverOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::optional<std::string> value;
        // Only arguments starting with -- are split, at the first '=': "--auth={...}" gives the
        // name --auth and the rest as its value, even when the rest is empty.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = std::string(arg.substr(eq + 1));
        }
        // Without an inline value, this consumes the next argv entry and moves i past it, so that
        // entry is never read as an option.
        auto take_value = [&]() -> tavolen::Result<std::string, std::string> {
            if (value) return *value;
            if (i + 1 >= argc) return tavolen::fail("option " + std::string(name) + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--plaid-base-url") {
            // A repeated option overwrites the earlier value.
            options.plaid_base_url = TRY(take_value());
        } else if (name == "--plaid-ca-file") {
            options.plaid_ca_file = TRY(take_value());
        } else if (name == "--simplefin-base-url") {
            options.simplefin_base_url = TRY(take_value());
        } else if (name == "--simplefin-ca-file") {
            options.simplefin_ca_file = TRY(take_value());
        } else if (name == "--installation-defaults") {
            options.installation_defaults = TRY(take_value());
        } else if (name == "--auth") {
            options.auth = TRY(take_value());
        } else if (name == "--clock-start") {
            options.clock_start = TRY(take_value());
        } else if (name == "--request-timeout-ms") {
            options.request_timeout = TRY(parse_milliseconds(name, TRY(take_value())));
        } else {
            return tavolen::fail("unknown option " + std::string(arg));
        }
    }
    return options;
}

}  // namespace tavolen_lib::driver
