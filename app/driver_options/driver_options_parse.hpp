#pragma once

#include <string>

#include "error/result.hpp"
#include "lib/config/driver_options.hpp"

namespace tavolen_lib::driver {

// --plaid-base-url URL, --plaid-ca-file FILE, --simplefin-base-url URL,
// --simplefin-ca-file FILE, --installation-defaults FILE, --auth JSON,
// --clock-start RFC3339, --request-timeout-ms N (the service clients' bound
// on one whole request, instead of 120 s); each also as --name=value.
tavolen::Result<DriverOptions, std::string> parse_options(int argc, char** argv);

}  // namespace tavolen_lib::driver
