#pragma once
// Points the service clients that the session builds at the tests' fake
// servers: --plaid-base-url gives the fake Plaid's address and --plaid-ca-file
// the CA that signed its certificate; --simplefin-base-url and
// --simplefin-ca-file do the same for the SimpleFIN client, whose claim and
// access URLs come from the setup token and the bridge. An http:// address
// lets that client speak plain http, to loopback hosts only.

#include <string>

#include "error/result.hpp"
#include "lib/config/driver_options.hpp"

namespace tavolen_lib::driver {

// Replaces the session's client factories for the options given; fails when
// a CA file cannot be read.
tavolen::Result<void, std::string> route_service_clients(const DriverOptions& options);

}  // namespace tavolen_lib::driver
