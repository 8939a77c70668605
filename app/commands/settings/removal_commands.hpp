#pragma once
// What the settings page offers to take data away: the list of linked
// institutions, unlinking one with all its rows, and wiping everything back
// to the state of a first start.

#include <string>
#include <vector>

#include "commands/settings/linked_institution.hpp"
#include "error/command_error.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::settings {

// Every linked item with its account count, in the order the store yields them.
CommandResult<std::vector<LinkedInstitution>> get_plaid_items(App& app);

// Removes the item at Plaid (best effort, never undone), then locally with its
// accounts, transactions, streams and alerts in one transaction, then the
// whole net-worth history.
CommandResult<void> unlink_account(App& app, const std::string& item_id);

// Removes every item at Plaid (best effort), closes the store and deletes its
// files, the widget file, the weekly notification and the five keychain
// items, and locks the session.
CommandResult<void> wipe_all_data(App& app);

// Adds the three commands to the app's command table, as tasks.
void register_removal_commands(App& app);

}  // namespace tavolen_lib::commands::settings
