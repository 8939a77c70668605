/*
 * Checks who may invoke before the command table runs. A page outside the application, or in a
 * window that is not allowed, is refused and logged. A plugin operation outside the grant is
 * refused. Everything else goes to dispatch.
 */
#include "lib/bridge/invoke.hpp"

#include "lib/app.hpp"
#include "lib/bridge/permissions.hpp"
#include "log/log.hpp"

namespace tavolen_lib {

void invoke(App& app, const InvokeOrigin& origin, std::string_view command, const Json& args, Responder responder) {
    if (!origin.app_page || !permissions::window_may_invoke(origin.window_label)) {
        tavolen::log::warn("tavolen_lib", "invocation refused: page outside the application",
                           {{"window", origin.window_label}, {"command", command}});
        responder.reject(std::string(command) + " not allowed: only the application's own pages may invoke commands");
        return;
    }
    // Application commands skip the grant check, and dispatch answers an unknown name itself.
    if (permissions::is_plugin_operation(command) && !permissions::plugin_operation_granted(command)) {
        responder.reject(permissions::not_allowed(command, origin.window_label));
        return;
    }
    app.commands().dispatch(app, command, args, std::move(responder));
}

}  // namespace tavolen_lib
