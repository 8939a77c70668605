#include "driver/test_services.hpp"

#include "biometric/prompt.hpp"
#include "biometric/scripted_authenticator.hpp"
#include "driver/plaid_transport.hpp"

namespace tavolen_lib::driver {

tavolen::Result<void, std::string> install_test_services(const DriverOptions& options) {
    std::shared_ptr<biometric::ScriptedAuthenticator> scripted;
    if (options.auth) scripted = TRY(biometric::ScriptedAuthenticator::parse(*options.auth));
    TRY(route_plaid_client(options));
    if (scripted) biometric::replace_session_authenticator(scripted);
    return {};
}

}  // namespace tavolen_lib::driver
