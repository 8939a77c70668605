/*
 * Registers each sync command's signature with a lambda that forwards to its implementation
 * through add_async, covering sync_all, sync_simplefin, both link-token commands and
 * exchange_public_token.
 */
#include "commands/sync/sync_commands.hpp"
#include "commands/sync/sync_signatures.hpp"
#include "lib/app.hpp"

namespace tavolen_lib::commands::sync {

void register_sync_commands(App& app) {
    auto& table = app.commands();
    namespace sig = signatures;
    table.add_async(sig::sync_all, [](App& a) { return sync_all(a); });
    table.add_async(sig::sync_simplefin, [](App& a) { return sync_simplefin(a); });
    table.add_async(sig::create_plaid_link_token, [](App& a) { return create_plaid_link_token(a); });
    // The lambda owns item_id by value for the call and passes it on by const reference.
    table.add_async(sig::create_plaid_update_link_token,
                    [](App& a, std::string item_id) { return create_plaid_update_link_token(a, item_id); });
    // The three optionals arrive as owned values; any absent one stays nullopt and reaches
    // exchange_public_token as such.
    table.add_async(
        sig::exchange_public_token,
        [](App& a, std::string public_token, std::optional<std::string> institution_id,
           std::optional<std::string> institution_name, std::optional<std::vector<std::string>> selected_account_ids) {
            return exchange_public_token(a, public_token, institution_id, institution_name, selected_account_ids);
        });
}

}  // namespace tavolen_lib::commands::sync
