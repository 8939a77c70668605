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
#include "lib/services/core_operations.hpp"

namespace tavolen_lib::driver {

// The client factories the options ask for; each is empty when its options
// are not given, and the core's stays.
struct ServiceClientRoutes {
    decltype(CoreOperations::new_plaid_client) plaid;
    decltype(CoreOperations::new_simplefin_client) simplefin;

    void install(CoreOperations& ops) const {
        if (plaid) ops.new_plaid_client = plaid;
        if (simplefin) ops.new_simplefin_client = simplefin;
    }
};

// Fails when a CA file cannot be read.
tavolen::Result<ServiceClientRoutes, std::string> route_service_clients(const DriverOptions& options);

}  // namespace tavolen_lib::driver
