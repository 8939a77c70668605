#pragma once
// The refresh's seams onto the finance core, one set per App
// (SessionServices), and the lock of the refresh's outputs.

#include <functional>
#include <string>
#include <string_view>

#include "common/mutex.hpp"
#include "error/result.hpp"
#include "summary/summary_types.hpp"

namespace tavolen::db {
class Pool;
}

namespace tavolen_lib {

// The finance core's steps of the refresh, bound to the core by
// bound_to_core(); each error is its display text.
struct RefreshSteps {
    static RefreshSteps bound_to_core();

    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&, std::string_view user_id)> capture_snapshot;
    std::function<tavolen::Result<tavolen::summary::WeeklySummary, std::string>(
        tavolen::db::Pool&, std::string_view user_id, const std::string& today)>
        generate_weekly_summary;
    std::function<tavolen::Result<void, std::string>(tavolen::db::Pool&, std::string_view user_id,
                                                     const tavolen::summary::WeeklySummary&)>
        persist_summary;
};

// The refresh of one App (SessionServices): its steps, which the tests
// replace before any refresh runs, and the lock of its outputs.
struct Refresh {
    RefreshSteps steps = RefreshSteps::bound_to_core();
    // The refresh writes the widget file, the tooltip and the notification
    // while holding this, and only while its pool is still open. Whoever
    // removes those outputs after closing the store's pool holds it too, so a
    // refresh that ran into the closing can never put them back afterwards.
    tavolen::Mutex outputs_mu;
};

}  // namespace tavolen_lib
