#pragma once
// The `sync-failed` event: how a detached item synchronisation (after a new
// link or a re-authentication) tells the pages that it failed. Nothing is
// sent on success.

#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::sync {

inline constexpr std::string_view kSyncFailedEvent = "sync-failed";

struct SyncFailedPayload {
    std::string context;  // "initial_sync" or "reauth_sync"
    std::string item_id;  // Plaid's item id
    std::string message;  // the sentence the pages show

    // {"context", "item_id", "message"} in this order.
    Json to_json() const;
};

// Emits the event to every window; a failure is logged at WARN with
// `warn_message` and the emitter's error, under `target`, and goes no further.
void emit_sync_failed(App& app, const SyncFailedPayload& payload, std::string_view target,
                      std::string_view warn_message);

}  // namespace tavolen_lib::commands::sync
