/*
 * create parses every replacement the options ask for without touching the App, and install later
 * swaps them into the App's session services and the core's global clock. Keeping the two steps
 * apart lets a bad option fail before run starts the App.
 */
#include "driver_options/test_services.hpp"

#include "common/clock.hpp"
#include "driver_options/shifted_clock.hpp"
#include "lib/app.hpp"
#include "scripted_auth/scripted_authenticator.hpp"

namespace tavolen_lib::driver {

tavolen::Result<TestServices, std::string> TestServices::create(const DriverOptions& options) {
    TestServices services;
    if (options.auth) services.scripted_ = TRY(biometric::ScriptedAuthenticator::parse(*options.auth));
    services.routes_ = TRY(route_service_clients(options));
    if (options.clock_start)
        services.clock_ = std::make_shared<ShiftedClock>(TRY(ShiftedClock::parse(*options.clock_start)));
    return services;
}

void TestServices::install(App& app) const {
    auto& session = app.session_services();
    if (scripted_) session.authenticator.replace(scripted_);
    routes_.install(session.core_operations);
    // The clock is set for the whole process, not per App.
    if (clock_) tavolen::set_clock(clock_);
}

}  // namespace tavolen_lib::driver
