#pragma once
// Points the Plaid client that the session builds at the tests' fake Plaid
// server: --plaid-base-url gives its address, --plaid-ca-file the CA that
// signed its certificate.

#include <string>

#include "error/result.hpp"
#include "lib/driver_options.hpp"

namespace tavolen_lib::driver {

// Replaces the session's Plaid client factory when either option is given;
// fails when the CA file cannot be read.
tavolen::Result<void, std::string> route_plaid_client(const DriverOptions& options);

}  // namespace tavolen_lib::driver
