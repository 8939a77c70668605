// The stored notification request reader over arbitrary bytes; a request it
// reads stores and reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "notifications/notification_request.hpp"

using namespace tavolen_lib::notifications;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = parse_request(text);
    if (!request) return 0;
    // What store_request writes.
    nlohmann::ordered_json json = {
        {"identifier", request->identifier}, {"title", request->title}, {"body", request->body}};
    auto again = parse_request(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!again || again->identifier != request->identifier || again->title != request->title ||
        again->body != request->body)
        std::abort();
    return 0;
}
