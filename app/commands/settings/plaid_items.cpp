// get_plaid_items and the registration of the data-removal commands.
#include "commands/frame/guard.hpp"
#include "commands/settings/removal_commands.hpp"
#include "commands/settings/settings_signatures.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"

namespace tavolen_lib::commands::settings {

CommandResult<std::vector<LinkedInstitution>> get_plaid_items(App& app) {
    auto pool = TRY(require_unlocked(app));
    // No user or status condition: every linked item is shown, login_required
    // ones too. SimpleFIN accounts carry no plaid_item_id and count for none.
    auto rows = pool->fetch_all<LinkedInstitution>(
        "SELECT pi.item_id, pi.institution_name, pi.status, COUNT(a.id) AS account_count "
        "FROM plaid_items pi LEFT JOIN accounts a ON a.plaid_item_id = pi.item_id "
        "GROUP BY pi.item_id");
    if (!rows) return tavolen::fail(CommandError(rows.error()));
    return std::move(rows).value();
}

void register_removal_commands(App& app) {
    auto& table = app.commands();
    namespace sig = signatures;
    table.add_async(sig::get_plaid_items, [](App& a) { return get_plaid_items(a); });
    table.add_async(sig::unlink_account, [](App& a, std::string item_id) { return unlink_account(a, item_id); });
    table.add_async(sig::wipe_all_data, [](App& a) { return wipe_all_data(a); });
}

}  // namespace tavolen_lib::commands::settings
