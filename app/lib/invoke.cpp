/*
 * Handles one page invocation and the bridge's wire form. invoke checks the origin and the plugin
 * grant before handing the call to the command table. parse_bridge_message turns posted JSON text
 * into a command name and an argument object, and encode_answer turns an Answer into the reply
 * text.
 */
#include "lib/invoke.hpp"

#include "lib/app.hpp"
#include "lib/permissions.hpp"
#include "log/log.hpp"

namespace tavolen_lib {

void invoke(App& app, const InvokeOrigin& origin, std::string_view command, const Json& args, Responder responder) {
    if (!origin.app_page || !permissions::window_may_invoke(origin.window_label)) {
        tavolen::log::warn("tavolen_lib", "invocation refused: page outside the application",
                           {{"window", origin.window_label}, {"command", command}});
        responder.reject(std::string(command) + " not allowed: only the application's own pages may invoke commands");
        return;
    }
    // Only names starting with "plugin:" are checked against the grant; unknown application
    // commands are answered by dispatch.
    if (permissions::is_plugin_operation(command) && !permissions::plugin_operation_granted(command)) {
        responder.reject(permissions::not_allowed(command, origin.window_label));
        return;
    }
    app.commands().dispatch(app, command, args, std::move(responder));
}

tavolen::Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
    // The size check runs before parsing, so oversized text is never parsed; text of exactly the
    // limit passes.
    if (text.size() > kMaxBridgeMessageBytes)
        return tavolen::fail("bridge message too large: " + std::to_string(text.size()) + " bytes (limit " +
                             std::to_string(kMaxBridgeMessageBytes) + ")");
    // With exceptions off, invalid JSON comes back as a discarded value instead of throwing.
    Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) return tavolen::fail(std::string("malformed bridge message: not JSON"));
    if (!message.is_object()) return tavolen::fail(std::string("malformed bridge message: expected an object"));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return tavolen::fail(std::string("malformed bridge message: `cmd` must be a non-empty string"));
    BridgeMessage out{cmd->get<std::string>(), Json::object()};
    auto args = message.find("args");
    // A missing or null args becomes an empty object, so handlers always receive an object.
    if (args != message.end() && !args->is_null()) {
        if (!args->is_object()) return tavolen::fail(std::string("malformed bridge message: `args` must be an object"));
        out.args = std::move(*args);
    }
    return out;
}

std::string encode_answer(const Answer& answer) {
    // The reply carries either value or error, and ok tells which.
    Json reply = Json::object();
    if (answer) {
        reply["ok"] = true;
        reply["value"] = answer.value();
    } else {
        reply["ok"] = false;
        reply["error"] = answer.error();
    }
    // Invalid UTF-8 in a message text must not make the answer itself fail.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavolen_lib
