#pragma once
// The application's secrets: the database key and the service credentials.
// A probe decides which store serves every operation: the Secret Service when
// it can write and read back an item, otherwise a store that reads nothing
// and refuses writes with the probe's error. A probe that found the Secret
// Service unusable (not started yet at login, a locked collection, a
// dismissed prompt) is run again at the next use; a successful one, or a
// fall-back to a legacy store, holds for the keychain's life.
//
//   auto keychain = keychain::secret_service_keychain();   // the App's (SessionServices)
//   auto key = keychain->get_or_create_db_key();
//   keychain->set("plaid_env", "production");

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/mutex.hpp"
#include "keychain/keychain_store.hpp"

namespace tavolen_lib::keychain {

inline constexpr std::string_view kLogTarget = "tavolen_lib::keychain";
inline constexpr std::string_view kProbeAccount = "__tavolen_probe__";
inline constexpr std::string_view kDbKeyAccount = "db_key";

// What a user is told when the system keyring keeps the app from its items;
// the store's own text (a D-Bus error, say) goes to the log only.
inline constexpr std::string_view kKeyringLockedText =
    "The system keyring is locked — unlock it (for example with Seahorse or KWallet Manager, or by logging in "
    "again), then try again.";
inline constexpr std::string_view kNoKeyringText =
    "The system keyring (Secret Service) is not available — Tavolen keeps its keys there and needs GNOME Keyring, "
    "KWallet or another Secret Service running. Start or install one, then try again.";

// Values of several items by account, absent as `get` reads them; an item
// that could not be read is left out.
using ItemValues = std::map<std::string, std::optional<std::string>, std::less<>>;

class Keychain {
public:
    // `legacy` is an older store whose database key is moved into `primary`
    // the first time it is needed; none on this platform.
    explicit Keychain(std::unique_ptr<KeychainStore> primary,
                      std::unique_ptr<KeychainStore> legacy = nullptr);
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // Runs the probe until it has an outcome that holds; concurrent callers
    // wait for a running probe.
    bool data_protection_available();

    // Never fails: an item that cannot be read is absent.
    std::optional<std::string> get(std::string_view account);
    // A keyring that is missing or locked fails with kNoKeyringText or
    // kKeyringLockedText.
    WriteResult set(std::string_view account, std::string_view value);
    // From both stores, whatever the probe decided; both are always tried.
    // Absent items are success; the error is the first store's failure.
    WriteResult remove(std::string_view account);
    // Moves the legacy store's item into the active store; answers the value
    // found even when the copy failed (the legacy item then stays).
    std::optional<std::string> migrate_legacy(std::string_view account);
    // The database key (64 lowercase hex characters), created and stored when
    // there is none. A failing read is an error, never "absent": a new key
    // written over the one that opens the user's data would lose it. A new
    // key goes only to the store that read none. Failures of a missing or
    // locked keyring are told as `set` tells them.
    tavolen::Result<std::string, std::string> get_or_create_db_key();
    // The same, with the items of `also` read in the request that reads the
    // key, into `values` (also when the key fails; unreadable ones left out).
    tavolen::Result<std::string, std::string> get_or_create_db_key(std::span<const std::string_view> also,
                                                                   ItemValues& values);

private:
    void probe() REQUIRES(probe_mu_);
    // The store of the probe's outcome; shared, as a later probe may replace the fallback.
    std::shared_ptr<KeychainStore> active();

    const std::shared_ptr<KeychainStore> primary_;
    const std::shared_ptr<KeychainStore> legacy_;
    tavolen::Mutex probe_mu_;
    bool settled_ GUARDED_BY(probe_mu_) = false;  // the outcome holds
    bool available_ GUARDED_BY(probe_mu_) = false;
    std::shared_ptr<KeychainStore> fallback_ GUARDED_BY(probe_mu_);
    // Two unlocks at once must not create two keys.
    tavolen::Mutex db_key_mu_;
};

// 32 bytes from the system's secure random source as 64 lowercase hex digits.
tavolen::Result<std::string, std::string> generate_db_key();

// A keychain on the Secret Service of the session bus. libsecret's
// connection is one for the whole process, so a process makes one (the App's)
// and hands it to whoever needs it.
std::unique_ptr<Keychain> secret_service_keychain();

}  // namespace tavolen_lib::keychain
