#pragma once
// The application's URL scheme `tavolen://`: Plaid Link returns here after
// linking or re-authenticating an institution. Each URL becomes at most one
// event for the pages; its values travel only as the event's payload.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "error/result.hpp"

namespace tavolen_lib::deep_link {

inline constexpr std::string_view kScheme = "tavolen";
inline constexpr std::string_view kLinkCompleteEvent = "plaid-link-complete";
inline constexpr std::string_view kUpdateCompleteEvent = "plaid-update-complete";
// Any local program can hand over a URL; longer ones are refused unread.
inline constexpr std::size_t kMaxUrlBytes = 64 * 1024;

struct LinkComplete {
    std::optional<std::string> institution_id;
    std::optional<std::string> institution_name;
    std::string public_token;
};

struct UpdateComplete {
    std::string item_id;
};

// What one URL asks for. The incomplete and ignored cases carry the reason
// that the handler logs.
struct SyncRequested {};
struct Ignored {
    enum class Why { TooLong, MalformedUrl, OtherScheme, UnknownHost, MissingItemId, MissingPublicToken };
    Why why;
};
using Action = std::variant<LinkComplete, UpdateComplete, SyncRequested, Ignored>;

// Interprets one URL without side effects.
Action interpret(std::string_view url);

// Payloads with their keys in alphabetical order.
nlohmann::ordered_json to_payload(const LinkComplete& link);
nlohmann::ordered_json to_payload(const UpdateComplete& update);

// Sends one event to every window; a failure answers the emitter's error text.
using EmitFn = std::function<tavolen::Result<void, std::string>(std::string_view event,
                                                                 const nlohmann::ordered_json& payload)>;

// Asked once for each link-complete URL without `mode=update`: the item id of
// a re-authentication that this redirect finishes, or none for a new link.
using PendingUpdateFn = std::function<std::optional<std::string>()>;

// The URLs of one "opened" run event, each handled independently and in order.
void handle_opened_urls(std::span<const std::string> urls, const EmitFn& emit,
                        const PendingUpdateFn& pending_update = {});
void handle_opened_url(std::string_view url, const EmitFn& emit, const PendingUpdateFn& pending_update = {});

// An optional value as the log line shows it: None, or Some("...") with
// quotes, backslashes and control characters escaped.
std::string describe_optional(const std::optional<std::string>& value);

}  // namespace tavolen_lib::deep_link
