/*
 * Builds the sync-failed payload as a JSON object of context, item id and message, and emits it on
 * the app's event channel; a failed emit is only logged as a warning under the caller's target.
 */
#include "commands/sync/sync_failed.hpp"

#include "lib/app.hpp"
#include "log/log.hpp"

namespace tavolen_lib::commands::sync {

Json SyncFailedPayload::to_json() const {
    Json payload = Json::object();
    payload["context"] = context;
    payload["item_id"] = item_id;
    payload["message"] = message;
    return payload;
}

void emit_sync_failed(App& app, const SyncFailedPayload& payload, std::string_view target,
                      std::string_view warn_message) {
    if (auto sent = app.events().emit(kSyncFailedEvent, payload.to_json()); !sent)
        tavolen::log::warn(target, warn_message, {{"error", sent.error()}});
}

}  // namespace tavolen_lib::commands::sync
