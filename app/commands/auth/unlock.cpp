// unlock_app: device-owner prompt, database key, encrypted store and
// migrations, service credentials and clients, then the refresh.
#include <glib.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "biometric/prompt.hpp"
#include "commands/auth/auth_commands.hpp"
#include "commands/auth/installation_defaults.hpp"
#include "commands/auth/lock_count.hpp"
#include "commands/auth/reset_guard.hpp"
#include "common/secret_buffer.hpp"
#include "db/create_pool.hpp"
#include "keychain/keychain.hpp"
#include "lib/app.hpp"
#include "lib/config/paths.hpp"
#include "lib/services/core_operations.hpp"
#include "log/log.hpp"
#include "notifications/refresh.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::commands::auth {
namespace log = tavolen::log;
namespace kc = keychain;
namespace {

// The path as text for the log: bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const std::filesystem::path& path) {
    glib::String text(g_utf8_make_valid(path.c_str(), -1));
    return std::string(text.get());
}

// A file the key does not open (SQLITE_NOTADB) or a damaged one
// (SQLITE_CORRUPT, a truncated store among them): the only failures a reset
// can mend. Anything else (a store another process holds, a directory that
// cannot be made) is left alone, with the key that opens it.
bool marks_unreadable_store(const std::string& error) {
    for (const char* marker :
         {"file is not a database", "(code: 26)", "database disk image is malformed", "(code: 11)"})
        if (error.find(marker) != std::string::npos) return true;
    return false;
}

// A new store must not meet the journal of an earlier one.
void remove_stale_journal(const std::filesystem::path& db_path) {
    std::error_code ec;
    if (std::filesystem::exists(db_path, ec) || ec) return;
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(db_path.string() + suffix, ec);
}

std::optional<InstallationDefaults> installation_defaults(App& app) {
    std::filesystem::path path(kInstallationDefaultsPath);
    if (app.driver_options() && app.driver_options()->installation_defaults)
        path = *app.driver_options()->installation_defaults;
    auto loaded = load_installation_defaults(path);
    if (!loaded) {
        log::warn(kLogTarget, "installation settings ignored", {{"error", loaded.error()}});
        return std::nullopt;
    }
    return *loaded;
}

void warn_write(const kc::WriteResult& written, std::string_view account) {
    if (written) return;
    log::warn(kLogTarget,
              "keychain_set failed for " + std::string(account) + " — credentials may not persist across restarts",
              {{"error", written.error()}});
}

// The service credentials as this unlock sees them: read from the keychain
// in the one request that also reads the database key, and kept in step with
// the unlock's own writes, so that reading them back asks the keychain
// nothing more. An item that could not be read (left out of the values)
// reads as absent and is never written over.
class Credentials {
public:
    static constexpr std::array<std::string_view, 4> kAccounts = {"plaid_client_id", "plaid_secret", "plaid_env",
                                                                  "simplefin_token"};

    explicit Credentials(kc::Keychain& keychain) : keychain_(keychain) {}

    kc::ItemValues& values() { return values_; }

    std::optional<std::string> get(std::string_view account) const {
        auto it = values_.find(account);
        return it == values_.end() ? std::nullopt : it->second;
    }

    // A value the keychain took reads back as the keychain reads it.
    kc::WriteResult set(std::string_view account, std::string_view value) {
        if (!values_.contains(account))
            return tavolen::fail(std::string("the item could not be read, so nothing is written over it"));
        auto written = keychain_.set(account, value);
        if (written)
            values_.insert_or_assign(std::string(account), kc::usable_value(value)
                                                               ? std::optional<std::string>(std::string(value))
                                                               : std::nullopt);
        return written;
    }

    void read_again(std::string_view account) {
        values_.insert_or_assign(std::string(account), keychain_.get(account));
    }

private:
    kc::Keychain& keychain_;
    kc::ItemValues values_;
};

void seed_plaid_credentials(App& app, Credentials& credentials) {
    if (!credentials.get("plaid_client_id")) {
        if (auto defaults = installation_defaults(app)) {
            log::info(kLogTarget,
                      "Seeding bundled Plaid credentials to Keychain (missing or unreadable after upgrade)");
            warn_write(credentials.set("plaid_client_id", defaults->plaid_client_id), "plaid_client_id");
            warn_write(credentials.set("plaid_secret", defaults->plaid_secret), "plaid_secret");
        }
    }
    if (!credentials.get("plaid_env")) warn_write(credentials.set("plaid_env", "production"), "plaid_env");
}

struct Clients {
    std::shared_ptr<tavolen::plaid::PlaidClient> plaid;
    std::shared_ptr<tavolen::simplefin::SimplefinClient> simplefin;
};

Clients build_clients(const CoreOperations& ops, const Credentials& credentials) {
    Clients clients;
    auto client_id = credentials.get("plaid_client_id");
    auto secret = credentials.get("plaid_secret");
    const std::string environment = credentials.get("plaid_env").value_or("sandbox");
    // Absent already covers empty values: the keychain reads them as absent.
    if (client_id && secret) {
        log::info(kLogTarget, "Plaid credentials found in Keychain — initialising PlaidClient");
        clients.plaid = ops.new_plaid_client(*client_id, *secret, environment);
    } else {
        log::info(kLogTarget, "No Plaid credentials in Keychain — skipping PlaidClient init");
    }
    if (auto token = credentials.get("simplefin_token")) {
        log::info(kLogTarget, "SimpleFIN token found in Keychain — initialising SimplefinClient");
        clients.simplefin = ops.new_simplefin_client(*token);
    } else {
        log::info(kLogTarget, "No SimpleFIN token in Keychain — skipping SimplefinClient init");
    }
    return clients;
}

// A setup token saved while the store was closed reaches the store only
// here: the access URL of an earlier token must go before a sync uses it.
// When this fails the URL stays, and the client refuses it as another
// token's.
void follow_simplefin_token(const CoreOperations& ops, tavolen::db::Pool& pool, const Credentials& credentials) {
    auto token = credentials.get("simplefin_token");
    if (!token) return;
    auto followed = ops.follow_simplefin_token(pool, *token);
    if (!followed) {
        log::warn(kLogTarget, "Failed to match the stored SimpleFIN access URL to the setup token (non-fatal)",
                  {{"error", followed.error()}});
    } else if (*followed) {
        log::info(kLogTarget,
                  "SimpleFIN access URL of an earlier setup token removed — the current token is claimed at the "
                  "next sync");
    }
}

CommandResult<std::shared_ptr<tavolen::db::Pool>> open_store(const CoreOperations& ops,
                                                             const std::filesystem::path& db_path,
                                                             tavolen::SecretBuffer key) {
    auto pool = ops.create_pool(tavolen::AppConfig::desktop_default(db_path.string(), std::move(key)));
    if (!pool) {
        const std::string error = pool.error().display();
        if (!marks_unreadable_store(error)) return tavolen::fail(CommandError("failed to open database: " + error));
        mark_open_failure();
        return tavolen::fail(CommandError("DB_CORRUPT: " + error));
    }
    if (auto migrated = ops.run_migrations(**pool); !migrated) {
        if (!marks_unreadable_store(migrated.error()))
            return tavolen::fail(CommandError("migration failed: " + migrated.error()));
        mark_open_failure();
        return tavolen::fail(CommandError("DB_CORRUPT: " + migrated.error()));
    }
    return std::move(pool).value();
}

// A lock accepted after this unlock wins: the session it cleared stays
// cleared, and nothing of this unlock is installed.
CommandResult<bool> locked_after_accept() {
    log::info(kLogTarget, "Unlock finished after a lock — session stays locked");
    return tavolen::fail(CommandError(std::string(kLockedDuringUnlock)));
}

CommandResult<bool> unlock_alone(App& app, SessionServices& services, std::uint64_t locks_before)
    REQUIRES(services.unlock_mu) {
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        if ((*state)->unlocked) return true;
        // Locked since it was asked for: no prompt for an unlock already lost.
        if (session_locks() != locks_before) return locked_after_accept();
    }
    if (auto prompt = biometric::prompt_biometric(services.authenticator.get()); !prompt)
        return tavolen::fail(CommandError(prompt.error()));
    // This unlock is now the last one; only its own outcome may allow a reset.
    clear_open_failure();

    // The place is checked before a key exists for it: a key made for a
    // store that cannot be opened would stay behind unused.
    auto dir = app_data_dir();
    if (!dir) return tavolen::fail(CommandError("failed to resolve app_data_dir: " + dir.error()));
    // The store opens at the path's real bytes; only the log shows the text.
    const std::filesystem::path db_path = *dir / "tavolen.db";
    if (auto usable = tavolen::db::prepare_store_location(db_path.string()); !usable)
        return tavolen::fail(CommandError("failed to open database: " + usable.error().display()));
    std::uint64_t tokens_saved_before = 0;
    {
        tavolen::MutexLock saving(services.simplefin_token_mu);
        tokens_saved_before = services.simplefin_tokens_saved;
    }
    Credentials credentials(*services.keychain);
    auto key = services.keychain->get_or_create_db_key(Credentials::kAccounts, credentials.values());
    if (!key) return tavolen::fail(CommandError(key.error()));

    log::info(kLogTarget, "Opening app database", {{"db_path", lossy_text(db_path)}});
    remove_stale_journal(db_path);
    auto pool = open_store(services.core_operations, db_path, std::move(key).value());
    if (!pool) return tavolen::fail(std::move(pool).error());
    log::info(kLogTarget, "Database opened and migrations applied");

    seed_plaid_credentials(app, credentials);
    // Until the clients are installed no setup token is saved; one saved since
    // the keychain was read is read again, one saved later finds the store open.
    tavolen::MutexLock saving(services.simplefin_token_mu);
    if (services.simplefin_tokens_saved != tokens_saved_before) credentials.read_again("simplefin_token");
    Clients clients = build_clients(services.core_operations, credentials);
    follow_simplefin_token(services.core_operations, **pool, credentials);

    std::shared_ptr<tavolen::db::Pool> refresh_pool = *pool;
    {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error());
        if (session_locks() != locks_before) return locked_after_accept();
        (*state)->db_pool = std::move(pool).value();
        (*state)->plaid_client = std::move(clients.plaid);
        (*state)->simplefin_client = std::move(clients.simplefin);
        (*state)->unlocked = true;
    }
    saving.unlock();
    clear_open_failure();
    log::info(kLogTarget, "App unlocked successfully");
    notifications::refresh_summary_and_notify(app, refresh_pool);
    return true;
}

}  // namespace

CommandResult<bool> unlock_app(App& app) { return unlock_app(app, session_locks()); }

CommandResult<bool> unlock_app(App& app, std::uint64_t locks_before) {
    auto& services = app.session_services();
    tavolen::MutexLock one_at_a_time(services.unlock_mu);
    return unlock_alone(app, services, locks_before);
}

}  // namespace tavolen_lib::commands::auth
