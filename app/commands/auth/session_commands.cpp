// The session commands besides the unlock.
#include <filesystem>
#include <system_error>

#include "commands/auth/auth_commands.hpp"
#include "commands/auth/auth_signatures.hpp"
#include "commands/auth/lock_count.hpp"
#include "commands/auth/reset_guard.hpp"
#include "keychain/keychain.hpp"
#include "lib/app.hpp"
#include "lib/config/paths.hpp"
#include "lib/services/core_operations.hpp"
#include "log/log.hpp"
#include "notifications/widget_snapshot.hpp"
#include "simplefin/setup_token.hpp"

namespace tavolen_lib::commands::auth {
namespace log = tavolen::log;

CommandResult<void> lock_app(App& app) {
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        count_session_lock();
        (*state)->unlocked = false;
        (*state)->db_pool.reset();
        (*state)->plaid_client.reset();
        (*state)->simplefin_client.reset();
    }
    log::info(kLogTarget, "App locked — session state cleared");
    return {};
}

CommandResult<bool> is_authenticated(App& app) {
    auto state = app.state().lock();
    if (!state) return tavolen::fail(state.error());
    return (*state)->unlocked;
}

namespace {

// The environments the Plaid client knows; any other text would silently
// build a sandbox client.
bool known_plaid_environment(const std::string& environment) {
    return environment == "production" || environment == "development" || environment == "sandbox";
}

}  // namespace

CommandResult<void> set_plaid_credentials(App& app, const std::string& client_id, const std::string& secret,
                                          const std::string& environment) {
    if (client_id.empty()) return tavolen::fail(CommandError("invalid Plaid credentials: the client id is empty"));
    if (secret.empty()) return tavolen::fail(CommandError("invalid Plaid credentials: the secret is empty"));
    if (!known_plaid_environment(environment))
        return tavolen::fail(CommandError("invalid Plaid environment \"" + environment +
                                          "\": expected production, development or sandbox"));
    auto& services = app.session_services();
    for (auto [account, value] : {std::pair{"plaid_client_id", &client_id}, std::pair{"plaid_secret", &secret},
                                  std::pair{"plaid_env", &environment}}) {
        if (auto written = services.keychain->set(account, *value); !written)
            return tavolen::fail(CommandError(written.error()));
    }
    auto client = services.core_operations.new_plaid_client(client_id, secret, environment);
    auto state = app.state().lock();
    if (!state) return tavolen::fail(state.error());
    (*state)->plaid_client = std::move(client);
    log::info(kLogTarget, "Plaid credentials stored and client initialised", {{"environment", environment}});
    return {};
}

CommandResult<void> set_simplefin_token(App& app, const std::string& setup_token) {
    if (auto checked = tavolen::simplefin::check_setup_token(setup_token); !checked)
        return tavolen::fail(CommandError(checked.error()));
    auto& services = app.session_services();
    // An unlock running meanwhile installs this token's client, not the one it read before.
    tavolen::MutexLock saving(services.simplefin_token_mu);
    ++services.simplefin_tokens_saved;
    if (auto written = services.keychain->set("simplefin_token", setup_token); !written)
        return tavolen::fail(CommandError(written.error()));
    std::shared_ptr<tavolen::db::Pool> pool;
    std::shared_ptr<tavolen::simplefin::SimplefinClient> previous;
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        pool = (*state)->db_pool;
        previous = (*state)->simplefin_client;
    }
    // The access URL claimed with the previous token must not outlive it, nor
    // may a claim of the previous token still running store its own.
    if (pool) {
        if (auto cleared = services.core_operations.clear_simplefin_access_url(*pool, setup_token, previous.get());
            !cleared)
            return tavolen::fail(CommandError("failed to clear simplefin_access_url: " + cleared.error()));
    }
    auto client = services.core_operations.new_simplefin_client(setup_token);
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        (*state)->simplefin_client = std::move(client);
    }
    log::info(kLogTarget, "SimpleFIN setup token updated");
    return {};
}

CommandResult<void> reset_database(App& app) {
    if (!reset_allowed())
        return tavolen::fail(CommandError(
            "reset_database refused: only a database that the last unlock found unreadable (not a database its key "
            "opens, or corrupt) can be reset; nothing was changed"));
    std::shared_ptr<tavolen::db::Pool> pool;
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        count_session_lock();
        (*state)->unlocked = false;
        pool = std::move((*state)->db_pool);
        (*state)->db_pool.reset();
        (*state)->plaid_client.reset();
        (*state)->simplefin_client.reset();
    }
    // No holder may write the old store back after its files are gone.
    if (pool) app.session_services().core_operations.close_pool(*pool);
    pool.reset();

    auto dir = app_data_dir();
    if (!dir) return tavolen::fail(CommandError("failed to resolve app_data_dir: " + dir.error()));
    for (const char* name : {"tavolen.db", "tavolen.db-shm", "tavolen.db-wal"}) {
        const auto path = *dir / name;
        std::error_code ec;
        const bool removed = std::filesystem::remove(path, ec);  // false without error: not there
        if (ec) return tavolen::fail(CommandError("failed to remove " + path.string() + ": " + ec.message()));
        if (!removed) continue;
        log::info(kLogTarget, "Removed database file", {{"path", path.string()}});
    }
    // It answers while locked: the figures of the deleted store must go with it.
    if (auto removed = notifications::remove_widget_snapshot(dir); !removed)
        return tavolen::fail(CommandError(removed.error()));
    (void)app.session_services().keychain->remove("db_key");  // the outcome is of no consequence to the reset
    clear_open_failure();
    log::info(kLogTarget, "Keychain db_key removed — fresh key will be generated on next unlock");
    return {};
}

bool get_onboarding_status(App& app) {
    auto& keychain = *app.session_services().keychain;
    const bool plaid = keychain.get("plaid_client_id").has_value();
    const bool simplefin = keychain.get("simplefin_token").has_value();
    return plaid || simplefin;
}

void register_auth_commands(App& app) {
    auto& table = app.commands();
    namespace sig = commands::auth::signatures;
    // The locks are counted from the moment the unlock is accepted: a lock_app
    // sent right behind it must win even when it runs before the unlock's task starts.
    table.add_async_accepted(
        sig::unlock_app, [](App&) { return session_locks(); },
        [](App& a, std::uint64_t locks_before) { return unlock_app(a, locks_before); });
    table.add_sync(sig::lock_app, [](App& a) { return lock_app(a); });
    table.add_sync(sig::is_authenticated, [](App& a) { return is_authenticated(a); });
    // The two commands that reach the keyring run as tasks: a keyring prompt
    // or a slow daemon must not freeze the windows.
    table.add_async(sig::set_plaid_credentials,
                    [](App& a, std::string client_id, std::string secret, std::string environment) {
                        return set_plaid_credentials(a, client_id, secret, environment);
                    });
    table.add_async(sig::set_simplefin_token, [](App& a, std::string token) { return set_simplefin_token(a, token); });
    table.add_async(sig::reset_database, [](App& a) { return reset_database(a); });
    table.add_async(sig::get_onboarding_status, [](App& a) { return get_onboarding_status(a); });
}

}  // namespace tavolen_lib::commands::auth
