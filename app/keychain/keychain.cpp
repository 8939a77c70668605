/*
 * Routes secret reads and writes to the store a probe chose. That is the primary when it can write
 * and read back a probe item, otherwise the legacy store, otherwise a fallback UnavailableStore
 * holding the probe's error. get, set and migration go through active(), while remove always
 * reaches both stores. get_or_create_db_key reads the key, optionally with other items in one
 * request, then migrates it from legacy or generates and writes a new one, serialized by
 * db_key_mu_.
 */
#include "keychain/keychain.hpp"

#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "keychain/secret_service_store.hpp"
#include "keychain/unavailable_store.hpp"
#include "log/log.hpp"

namespace tavolen_lib::keychain {
namespace log = tavolen::log;

Keychain::Keychain(std::unique_ptr<KeychainStore> primary, std::unique_ptr<KeychainStore> legacy)
    : primary_(std::move(primary)), legacy_(std::move(legacy)) {}

bool Keychain::data_protection_available() {
    tavolen::MutexLock lock(probe_mu_);
    // The probe runs on first use and again whenever the last one failed with no legacy store,
    // since only then is settled_ still false.
    if (!settled_) probe();
    return available_;
}

void Keychain::probe() {
    auto written = primary_->write(kProbeAccount, "probe");
    if (!written) {
        log::debug(kLogTarget, "keychain probe: data-protection write failed — using legacy keychain");
        // With a legacy store the outcome is final and legacy serves; without one, the failure is
        // kept in a fallback and the probe is retried at the next call.
        fallback_ = legacy_ ? nullptr : std::make_shared<UnavailableStore>(written.error());
        available_ = false;
        settled_ = legacy_ != nullptr;
        return;
    }
    auto read_back = primary_->read(kProbeAccount);
    (void)remove(kProbeAccount);
    // Success needs both calls to succeed and the item to be present; an error and an absent item
    // both count as failure.
    if (read_back && read_back->has_value()) {
        log::debug(kLogTarget, "keychain probe: data-protection keychain available");
        available_ = true;
        settled_ = true;
        fallback_.reset();
        return;
    }
    log::debug(kLogTarget,
               "keychain probe: data-protection write succeeded but read-back failed — using legacy keychain");
    // The fallback's error is the read's own error, or a fixed text when the read succeeded but
    // found nothing.
    if (!legacy_) {
        fallback_ = std::make_shared<UnavailableStore>(
            read_back ? std::string("the probe item could not be read back") : read_back.error());
    }
    available_ = false;
    settled_ = legacy_ != nullptr;
}

std::shared_ptr<KeychainStore> Keychain::active() {
    const bool available = data_protection_available();
    if (available) return primary_;
    if (legacy_) return legacy_;
    // The lock is taken again because the probe may have run since data_protection_available
    // returned.
    tavolen::MutexLock lock(probe_mu_);
    return fallback_ ? fallback_ : primary_;  // none only when a probe in between succeeded
}

namespace {

// A missing or locked keyring in words a user can act on; the store's own
// text stays in the log.
std::string told(std::string_view what, std::string error) {
    // Example: "Keychain write failed: the keyring is locked: …" contains kKeyringLocked and
    // yields kKeyringLockedText; an error with neither mark is returned unchanged and not logged.
    const bool locked = error.find(kKeyringLocked) != std::string::npos;
    if (!locked && error.find(kKeyringUnavailable) == std::string::npos) return error;
    const std::string_view text = locked ? kKeyringLockedText : kNoKeyringText;
    log::warn(kLogTarget, "keychain: " + std::string(what) + " failed", {{"error", error}});
    return std::string(text);
}

}  // namespace

std::optional<std::string> Keychain::get(std::string_view account) {
    auto value = active()->read(account);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

WriteResult Keychain::set(std::string_view account, std::string_view value) {
    auto written = active()->write(account, value);
    if (!written) return tavolen::fail(told("write", std::move(written).error()));
    return written;
}

WriteResult Keychain::remove(std::string_view account) {
    auto primary = primary_->remove(account);
    auto legacy = legacy_ ? legacy_->remove(account) : WriteResult{};
    // A primary failure wins; when the primary succeeded, the legacy result is returned, which is
    // success when there is no legacy store.
    return primary ? legacy : primary;
}

std::optional<std::string> Keychain::migrate_legacy(std::string_view account) {
    if (!legacy_) return std::nullopt;
    auto found = legacy_->read(account);
    if (!found || !found->has_value()) return std::nullopt;
    std::string value = **found;
    const std::string name(account);
    log::info(kLogTarget, "keychain: migrating item from login → data protection keychain",
              {{"account", name}});
    if (set(account, value)) {
        (void)legacy_->remove(account);
        log::info(kLogTarget, "keychain: migration complete", {{"account", name}});
    }
    return value;
}

tavolen::Result<std::string, std::string> Keychain::get_or_create_db_key() {
    ItemValues none;
    return get_or_create_db_key({}, none);
}

tavolen::Result<std::string, std::string> Keychain::get_or_create_db_key(std::span<const std::string_view> also,
                                                                         ItemValues& values) {
    tavolen::MutexLock lock(db_key_mu_);
    auto store = active();
    ReadResult stored = std::optional<std::string>{};
    // Without extra accounts a single read suffices. Otherwise the key and the extras are fetched
    // in one read_each, and the extras are copied into values whether or not the key read worked.
    if (also.empty()) {
        stored = store->read(kDbKeyAccount);
    } else {
        std::vector<std::string_view> accounts{kDbKeyAccount};
        accounts.insert(accounts.end(), also.begin(), also.end());
        ReadResults read = store->read_each(accounts);
        stored = std::move(read.at(std::string(kDbKeyAccount)));
        for (auto account : also) {
            auto& value = read.at(std::string(account));
            // Accounts whose read failed are left out of values rather than stored as absent.
            if (value) values.insert_or_assign(std::string(account), std::move(value).value());
        }
    }
    if (!stored) return tavolen::fail(told("read", "Keychain read failed: " + stored.error()));
    if (stored->has_value()) return **stored;
    // Migration is tried only when the primary serves; a fallback or legacy store skips it.
    if (store == primary_) {
        if (auto moved = migrate_legacy(kDbKeyAccount)) return *moved;
    }
    std::string key = TRY(generate_db_key());
    // Not `set`: a probe run again in between (a keyring unlocked by its own
    // prompt, say) would write to a store that was never read.
    auto written = store->write(kDbKeyAccount, key);
    if (!written) return tavolen::fail(told("write", std::move(written).error()));
    return key;
}

tavolen::Result<std::string, std::string> generate_db_key() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, so the loop keeps filling until all 32 are set,
    // retrying on EINTR.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return tavolen::fail(std::string("failed to generate database key: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    // 65 chars: 64 hex digits plus the terminator that sodium_bin2hex writes.
    std::array<char, 65> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    // The raw bytes are wiped once encoded; only the hex string is returned.
    sodium_memzero(bytes.data(), bytes.size());
    return std::string(hex.data(), 64);
}

std::unique_ptr<Keychain> secret_service_keychain() {
    // No legacy store is passed, so a failed probe falls back to an UnavailableStore and runs
    // again at the next use.
    return std::make_unique<Keychain>(std::make_unique<SecretServiceStore>());
}

}  // namespace tavolen_lib::keychain
