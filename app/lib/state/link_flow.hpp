#pragma once
// The Plaid Link flow the user started last, kept so that the finished flow
// can be recognised when it comes back.
//
// Both kinds of link token name the same plain redirect,
// "tavolen://link-complete", so a finished re-authentication returns without
// `mode=update` or its item id. While an update flow started within the last
// hour is pending, such a plain redirect finishes that update instead of
// being taken for a new link.
//
// Its mutex is its own and is never taken together with the state mutex.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "common/mutex.hpp"

namespace tavolen_lib {

class PendingLinkFlow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours kUpdateLifetime{1};

    // After a link token for a new institution was handed out.
    void record_new();
    // After a link token for re-authenticating `item_id` was handed out.
    void record_update(std::string item_id);

    // For a plain link-complete redirect: the item id of an update flow
    // recorded within kUpdateLifetime before `now`, clearing the record; none
    // otherwise (the record is cleared then too: the redirect ends any flow).
    std::optional<std::string> finish(Clock::time_point now = Clock::now());

private:
    struct Flow {
        bool update = false;
        std::string item_id;  // set for an update flow
        Clock::time_point started;
    };

    tavolen::Mutex mu_;
    std::optional<Flow> flow_ GUARDED_BY(mu_);
};

}  // namespace tavolen_lib
