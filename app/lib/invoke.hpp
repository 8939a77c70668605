#pragma once
// One invocation from a page: the checks of who may invoke what, then the
// command table. The web view's bridge and the test driver both come here.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "lib/json.hpp"
#include "lib/responder.hpp"

namespace tavolen_lib {

class App;

struct InvokeOrigin {
    std::string window_label;
    bool app_page = false;  // the top frame shows the application's own pages
};

// Main thread only. Answers every invocation exactly once through `responder`.
void invoke(App& app, const InvokeOrigin& origin, std::string_view command, const Json& args, Responder responder);

// The bridge's wire form: the page posts {"cmd": "<name>", "args": {...}} as
// JSON text and receives {"ok":true,"value":...} or {"ok":false,"error":"..."}.
inline constexpr std::size_t kMaxBridgeMessageBytes = 4 * 1024 * 1024;

struct BridgeMessage {
    std::string command;
    Json args;  // always an object
};

tavolen::Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text);
std::string encode_answer(const Answer& answer);

}  // namespace tavolen_lib
