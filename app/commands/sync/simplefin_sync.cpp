// sync_simplefin: the SimpleFIN accounts, through the finance core's client.
#include "commands/sync/guard_placeholder.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen_lib::sync {
namespace log = tavolen::log;

CommandResult<void> sync_simplefin(App& app) {
    auto session = TRY(require_simplefin(app));
    std::string user_id;
    {
        auto state = TRY(app.state().lock());
        user_id = state->user_id;
    }
    log::info(kLogTarget, "Starting SimpleFIN sync");
    auto synced = session.simplefin.sync_accounts(*session.pool, user_id);
    if (!synced) return tavolen::fail(CommandError("SimpleFIN sync failed: " + synced.error().display()));
    log::info(kLogTarget, "SimpleFIN sync completed", {{"accounts_synced", *synced}});
    return {};
}

}  // namespace tavolen_lib::sync
