// wipe_all_data: the installation back to the state of a first start.
#include <array>
#include <filesystem>
#include <system_error>

#include "commands/frame/guard.hpp"
#include "commands/settings/removal_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "commands/settings/wipe_leftovers.hpp"
#include "db/pool.hpp"
#include "keychain/keychain.hpp"
#include "lib/app.hpp"
#include "lib/config/paths.hpp"
#include "lib/services/core_operations.hpp"
#include "log/log.hpp"
#include "notifications/refresh.hpp"
#include "notifications/schedule.hpp"
#include "notifications/widget_snapshot.hpp"

namespace tavolen_lib::commands::settings {
namespace log = tavolen::log;

namespace {

constexpr std::array<const char*, 3> kStoreFiles = {"tavolen.db", "tavolen.db-wal", "tavolen.db-shm"};
// The probe item is the keychain's own and stays.
constexpr std::array<const char*, 5> kKeychainAccounts = {"db_key", "plaid_client_id", "plaid_secret", "plaid_env",
                                                           "simplefin_token"};

struct ItemToken {
    std::string item_id;
    std::string access_token;
    std::optional<std::string> institution_name;

    static tavolen::Result<ItemToken, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return ItemToken{TRY(row.text("item_id")), TRY(row.text("access_token")),
                         TRY(row.optional_text("institution_name"))};
    }
};

// Best effort, one item after another; nothing is logged without a client.
// The access token of an item that Plaid did not remove goes with the store,
// so the item stays linked at Plaid until the user ends it there: named.
void remove_items_at_plaid(const std::optional<tavolen::plaid::PlaidClient>& plaid,
                           const std::vector<ItemToken>& items, WipeLeftovers& left) {
    if (!plaid) return;
    for (const auto& item : items) {
        if (auto removed = plaid->remove_item(item.access_token); !removed) {
            log::warn(kLogTarget, "Plaid /item/remove failed during wipe — continuing",
                      {{"item_id", item.item_id}, {"error", removed.error().display()}});
            left.add_plaid_institution(item.institution_name);
        }
    }
}

// Takes the pool out of the session, so that every command from here on
// answers "database not open", and closes it once no connection is in use.
CommandResult<void> close_session_store(App& app) {
    std::shared_ptr<tavolen::db::Pool> pool;
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        pool = std::move((*state)->db_pool);
        (*state)->db_pool.reset();
    }
    // Absent: another wipe took it first.
    if (pool) app.session_services().core_operations.close_pool(*pool);
    return {};
}

void delete_store_files(const std::filesystem::path& dir, WipeLeftovers& left) {
    for (const char* name : kStoreFiles) {
        const auto path = dir / name;
        std::error_code ec;
        const bool removed = std::filesystem::remove(path, ec);  // false without error: not there
        if (ec) {
            log::warn(kLogTarget, "Failed to delete DB file", {{"path", path.string()}, {"error", ec.message()}});
            left.add_file(path.string(), ec.message());
        } else if (removed)
            log::info(kLogTarget, "Deleted DB file", {{"path", path.string()}});
    }
}

// The refresh's outputs outside the store hold the week's figures too.
void remove_refresh_outputs(App& app, [[maybe_unused]] Refresh& refresh, const std::filesystem::path& dir,
                            WipeLeftovers& left) REQUIRES(refresh.outputs_mu) {
    if (auto removed = notifications::remove_widget_snapshot(dir); !removed) {
        log::warn(kLogTarget, "Failed to delete widget_snapshot.json", {{"error", removed.error()}});
        const std::string path = (dir / notifications::kWidgetSnapshotFile).string();
        std::string_view reason = removed.error();
        if (const std::string prefix = "failed to remove " + path + ": "; reason.starts_with(prefix))
            reason.remove_prefix(prefix.size());
        left.add_file(path, std::string(reason));
    }
    if (auto cancelled = notifications::cancel_weekly_notification(dir); !cancelled)
        log::warn(kLogTarget, "Failed to cancel the weekly notification during wipe", {{"error", cancelled.error()}});
    notifications::reset_tray_status(app);
}

void clear_refresh_outputs(App& app, const std::filesystem::path& dir, WipeLeftovers& left) {
    auto& refresh = app.session_services().refresh;
    tavolen::MutexLock outputs(refresh.outputs_mu);
    remove_refresh_outputs(app, refresh, dir, left);
}

// An item that was not there is no failure; one the keyring could not be
// asked about may still be there, and is named.
void delete_keychain_items(keychain::Keychain& keychain, WipeLeftovers& left) {
    for (const char* account : kKeychainAccounts) {
        if (auto deleted = keychain.remove(account); !deleted) {
            log::warn(kLogTarget, "Keychain delete failed during wipe",
                      {{"account", account}, {"error", deleted.error()}});
            left.add_keyring_item(account, deleted.error());
        }
    }
}

CommandResult<void> lock_session(App& app) {
    auto state = app.state().lock();
    if (!state) return tavolen::fail(state.error());
    (*state)->unlocked = false;
    (*state)->plaid_client.reset();
    (*state)->simplefin_client.reset();
    return {};
}

}  // namespace

CommandResult<void> wipe_all_data(App& app) {
    auto session = TRY(require_unlocked_copying_plaid(app));
    // Known before anything is removed at Plaid or closed, so that a wipe
    // never stops half-way with the data still on disk.
    auto dir = app_data_dir();
    if (!dir) return tavolen::fail(CommandError("failed to resolve app_data_dir: " + dir.error()));

    auto items =
        session.pool->fetch_all<ItemToken>("SELECT item_id, access_token, institution_name FROM plaid_items");
    if (!items) return tavolen::fail(CommandError(items.error()));
    // Every step runs whatever an earlier one left behind; the answer then
    // names what is still there, since the user believes it gone.
    WipeLeftovers left;
    remove_items_at_plaid(session.plaid, *items, left);
    session.pool.reset();
    session.plaid.reset();

    TRY(close_session_store(app));
    delete_store_files(*dir, left);
    clear_refresh_outputs(app, *dir, left);
    delete_keychain_items(*app.session_services().keychain, left);
    TRY(lock_session(app));
    if (!left.empty()) return tavolen::fail(CommandError(left.message()));
    log::info(kLogTarget, "Full data wipe complete — app reset to lock screen state");
    return {};
}

}  // namespace tavolen_lib::commands::settings
