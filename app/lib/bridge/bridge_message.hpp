#pragma once
// The bridge's wire form: the page posts {"cmd": "<name>", "args": {...}} as
// JSON text and receives {"ok":true,"value":...} or {"ok":false,"error":"..."}.
// The text comes from a web page, so its size and its nesting are bounded
// before anything else looks at it.

#include <cstddef>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "lib/bridge/responder.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {

inline constexpr std::size_t kMaxBridgeMessageBytes = 4 * 1024 * 1024;
// Arguments are flat records; deeper values would only feed the recursion of
// copying and writing JSON.
inline constexpr int kMaxBridgeNesting = 64;

struct BridgeMessage {
    std::string command;
    Json args;  // always an object
};

tavolen::Result<BridgeMessage, std::string> parse_bridge_message(std::string_view text);
std::string encode_answer(const Answer& answer);

}  // namespace tavolen_lib
