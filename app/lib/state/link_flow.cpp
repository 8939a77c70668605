/*
 * Keeps the one Link flow recorded last: each record_* call replaces the one before it, and
 * finish() takes the record out.
 */
#include "lib/state/link_flow.hpp"

namespace tavolen_lib {

void PendingLinkFlow::record_new() {
    tavolen::MutexLock lock(mu_);
    flow_ = Flow{false, {}, Clock::now()};
}

void PendingLinkFlow::record_update(std::string item_id) {
    tavolen::MutexLock lock(mu_);
    flow_ = Flow{true, std::move(item_id), Clock::now()};
}

std::optional<std::string> PendingLinkFlow::finish(Clock::time_point now) {
    std::optional<Flow> flow;
    {
        tavolen::MutexLock lock(mu_);
        // Swapping clears flow_ under the lock, so only one finish() call can get a given flow.
        flow.swap(flow_);
    }
    if (!flow || !flow->update) return std::nullopt;
    // This is a strict comparison, so a flow exactly one hour old still finishes.
    if (now - flow->started > kUpdateLifetime) return std::nullopt;
    return std::move(flow->item_id);
}

}  // namespace tavolen_lib
