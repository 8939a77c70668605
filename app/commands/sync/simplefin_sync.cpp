// sync_simplefin: the SimpleFIN accounts, through the finance core's client.
#include "commands/frame/guard.hpp"
#include "commands/sync/sync_commands.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "simplefin/bridge_messages.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;

// The answer becomes an object with exactly the keys "messages" and "messages_not_shown".
void to_json(Json& j, const SimplefinSyncAnswer& answer) {
    j = Json::object();
    j["messages"] = answer.messages;
    j["messages_not_shown"] = answer.messages_not_shown;
}

CommandResult<SimplefinSyncAnswer> sync_simplefin(App& app) {
    // The session check runs before the user-id copy; either failure returns before any SimpleFIN
    // call is made.
    auto session = TRY(require_unlocked_with_simplefin(app));
    const std::string user_id = TRY(copy_user_id(app));
    log::info(kLogTarget, "Starting SimpleFIN sync");
    auto synced = session.simplefin.sync(*session.pool, user_id);
    if (!synced) return tavolen::fail(CommandError("SimpleFIN sync failed: " + synced.error().display()));
    // Only the account count is logged; the messages are not.
    log::info(kLogTarget, "SimpleFIN sync completed", {{"accounts_synced", synced->accounts}});
    // Only the shown messages are moved into the answer, alongside the count of those left out.
    auto shown = tavolen::simplefin::shown_messages(synced->messages);
    return SimplefinSyncAnswer{std::move(shown.messages), shown.not_shown};
}

}  // namespace tavolen_lib::commands::sync
