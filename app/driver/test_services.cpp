/*
 * Builds the test replacements from the driver's options in a fixed order: it parses the --auth
 * script, routes the service clients, parses --clock-start, and only then swaps in the scripted
 * authenticator and the shifted clock.
 */
#include "driver/test_services.hpp"

#include "biometric/prompt.hpp"
#include "biometric/scripted_authenticator.hpp"
#include "driver/service_transport.hpp"
#include "driver/shifted_clock.hpp"
#include "common/clock.hpp"

namespace tavolen_lib::driver {

tavolen::Result<void, std::string> install_test_services(const DriverOptions& options) {
    std::shared_ptr<biometric::ScriptedAuthenticator> scripted;
    if (options.auth) scripted = TRY(biometric::ScriptedAuthenticator::parse(*options.auth));
    TRY(route_service_clients(options));
    std::shared_ptr<ShiftedClock> clock;
    if (options.clock_start) clock = std::make_shared<ShiftedClock>(TRY(ShiftedClock::parse(*options.clock_start)));
    // Both global swaps wait until the clock has parsed, so a bad --clock-start leaves the
    // authenticator and the clock untouched.
    if (scripted) biometric::replace_session_authenticator(scripted);
    if (clock) tavolen::set_clock(std::move(clock));
    return {};
}

}  // namespace tavolen_lib::driver
