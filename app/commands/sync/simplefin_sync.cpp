// sync_simplefin: the SimpleFIN accounts, through the finance core's client.
#include "commands/frame/guard.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;

CommandResult<void> sync_simplefin(App& app) {
    auto session = TRY(require_unlocked_with_simplefin(app));
    const std::string user_id = TRY(copy_user_id(app));
    log::info(kLogTarget, "Starting SimpleFIN sync");
    auto synced = session.simplefin.sync_accounts(*session.pool, user_id);
    if (!synced) return tavolen::fail(CommandError("SimpleFIN sync failed: " + synced.error().display()));
    log::info(kLogTarget, "SimpleFIN sync completed", {{"accounts_synced", *synced}});
    return {};
}

}  // namespace tavolen_lib::commands::sync
