#pragma once
// Linking and synchronisation: Plaid link tokens, the exchange of a public
// token with the storing of the item and its accounts, the detached initial
// sync of a new item, the sync of every institution and the SimpleFIN sync.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/command_error.hpp"
#include "models/account.hpp"
#include "platform/json.hpp"

namespace tavolen::db {
class Pool;
}
namespace tavolen::plaid {
class PlaidClient;
}

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::sync {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::sync";

struct SyncSummary {
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::vector<std::string> login_required_institutions;
};
void to_json(Json& j, const SyncSummary& summary);

// sync_simplefin's answer: the bridge's messages for the user, bounded as
// simplefin/bridge_messages.hpp says, and how many more the log holds.
struct SimplefinSyncAnswer {
    std::vector<std::string> messages;
    std::uint64_t messages_not_shown = 0;
};
void to_json(Json& j, const SimplefinSyncAnswer& answer);

void register_sync_commands(App& app);

CommandResult<SyncSummary> sync_all(App& app);
CommandResult<SimplefinSyncAnswer> sync_simplefin(App& app);
CommandResult<std::string> create_plaid_link_token(App& app);
CommandResult<std::string> create_plaid_update_link_token(App& app, const std::string& item_id);
CommandResult<std::vector<tavolen::models::Account>> exchange_public_token(
    App& app, const std::string& public_token, const std::optional<std::string>& institution_id,
    const std::optional<std::string>& institution_name,
    const std::optional<std::vector<std::string>>& selected_account_ids);

// The first sync of a newly linked item, detached: reports failure only
// through `sync-failed` with the context "initial_sync".
void run_initial_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                      std::string item_id);
// Spawns run_initial_sync; a task the runtime refuses is reported the same way.
void start_initial_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                        std::string item_id);

// The institution names of the given Plaid item ids (NULL names dropped), at
// most `kIdsPerLookup` ids bound per statement; empty when a lookup fails.
inline constexpr std::size_t kIdsPerLookup = 500;
std::vector<std::string> institution_names(tavolen::db::Pool& pool, const std::vector<std::string>& item_ids);

}  // namespace tavolen_lib::commands::sync
