#pragma once
// What the driver's options replace in the session, shared by the test driver
// and the real-app test executable: the scripted device-owner prompt (--auth)
// and the Plaid client pointed at the tests' server (--plaid-base-url,
// --plaid-ca-file). Neither is ever linked into the shipped program.

#include <string>

#include "error/result.hpp"
#include "lib/driver_options.hpp"

namespace tavolen_lib::driver {

// Fails with a clear text when --auth is not a valid script or the CA file
// cannot be read; replaces nothing then.
tavolen::Result<void, std::string> install_test_services(const DriverOptions& options);

}  // namespace tavolen_lib::driver
