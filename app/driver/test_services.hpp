#pragma once
// What the driver's options replace in the session, shared by the test driver
// and the real-app test executable: the scripted device-owner prompt (--auth),
// the Plaid and SimpleFIN clients pointed at the tests' servers
// (--plaid-base-url, --plaid-ca-file, --simplefin-base-url, --simplefin-ca-file)
// and the program's clock (--clock-start). None of it is ever
// linked into the shipped program.

#include <string>

#include "error/result.hpp"
#include "lib/config/driver_options.hpp"

namespace tavolen_lib::driver {

// Fails with a clear text when --auth is not a valid script, the CA file
// cannot be read or --clock-start is not RFC 3339; replaces nothing then.
tavolen::Result<void, std::string> install_test_services(const DriverOptions& options);

}  // namespace tavolen_lib::driver
