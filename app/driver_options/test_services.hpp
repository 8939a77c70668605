#pragma once
// What the driver's options replace in the session, shared by the test driver
// and the real-app test executable: the scripted device-owner prompt (--auth),
// the Plaid and SimpleFIN clients pointed at the tests' servers
// (--plaid-base-url, --plaid-ca-file, --simplefin-base-url, --simplefin-ca-file)
// and the program's clock (--clock-start). None of it is ever
// linked into the shipped program.

#include <memory>
#include <string>

#include "driver_options/service_transport.hpp"
#include "error/result.hpp"
#include "lib/config/driver_options.hpp"

namespace tavolen_lib {
class App;
}
namespace tavolen_lib::biometric {
class ScriptedAuthenticator;
}

namespace tavolen_lib::driver {

class ShiftedClock;

class TestServices {
public:
    // Fails with a clear text when --auth is not a valid script, the CA file
    // cannot be read or --clock-start is not RFC 3339.
    static tavolen::Result<TestServices, std::string> create(const DriverOptions& options);

    // Puts them in place of the App's services and the core's clock; before
    // any command runs.
    void install(App& app) const;

private:
    std::shared_ptr<biometric::ScriptedAuthenticator> scripted_;
    ServiceClientRoutes routes_;
    std::shared_ptr<ShiftedClock> clock_;
};

}  // namespace tavolen_lib::driver
