#include "lib/bridge/bridge_message.hpp"

namespace tavolen_lib {
namespace {

// Read into nlohmann's sorted objects first: inserting into an insertion-ordered
// object looks for the key linearly, so a message with many keys would take
// quadratic time. The keys' order means nothing in a message; only the last
// value of a repeated key counts, as before.
tavolen::Result<nlohmann::json, std::string> read_bounded(std::string_view text) {
    bool too_deep = false;
    auto limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxBridgeNesting) too_deep = true;
        return !too_deep;
    };
    nlohmann::json message = nlohmann::json::parse(text, limit_depth, /*allow_exceptions=*/false);
    if (too_deep)
        return tavolen::fail("bridge message nested too deeply (limit " + std::to_string(kMaxBridgeNesting) +
                             " levels)");
    if (message.is_discarded()) return tavolen::fail(std::string("malformed bridge message: not JSON"));
    return message;
}

}  // namespace

tavolen::Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
    if (text.size() > kMaxBridgeMessageBytes)
        return tavolen::fail("bridge message too large: " + std::to_string(text.size()) + " bytes (limit " +
                             std::to_string(kMaxBridgeMessageBytes) + ")");
    auto message = TRY(read_bounded(text));
    if (!message.is_object()) return tavolen::fail(std::string("malformed bridge message: expected an object"));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
        return tavolen::fail(std::string("malformed bridge message: `cmd` must be a non-empty string"));
    BridgeMessage out{cmd->get<std::string>(), Json::object()};
    auto args = message.find("args");
    if (args != message.end() && !args->is_null()) {
        if (!args->is_object()) return tavolen::fail(std::string("malformed bridge message: `args` must be an object"));
        out.args = Json(*args);
    }
    return out;
}

std::string encode_answer(const Answer& answer) {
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
