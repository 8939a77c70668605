#pragma once
// confirm_item_reauth: after Plaid's update flow, the item is active again and
// one detached sync of it runs; its failure reaches the pages only through
// `sync-failed` with the context "reauth_sync".

#include <memory>
#include <string>

#include "error/command_error.hpp"

namespace tavolen::db {
class Pool;
}
namespace tavolen::plaid {
class PlaidClient;
}
namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::settings {

void register_reauth_command(App& app);

CommandResult<void> confirm_item_reauth(App& app, const std::string& item_id);
void run_reauth_sync(App& app, std::shared_ptr<tavolen::db::Pool> pool, tavolen::plaid::PlaidClient client,
                     std::string item_id);

}  // namespace tavolen_lib::commands::settings
