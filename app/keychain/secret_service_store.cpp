#include "keychain/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>

#include "common/mutex.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::keychain {
namespace {

using ValuePtr = glib::OwnedBy<SecretValue, secret_value_unref>;

// libsecret shares one Secret Service proxy between the threads of the
// process, and a call that fails drops it (secret_service_disconnect) to
// retry on a new connection: a call still running on another thread would
// then work on a destroyed proxy and never return. The proxy belongs to the
// process, not to a store, so one lock for the process lets each call into
// libsecret run alone, whichever store makes it.
tavolen::Mutex secret_service_calls;

// Exactly the two attributes, and no libsecret schema name beside them, so
// that an item written by any other Secret Service client with the same two
// attributes is the same item (and is replaced, not duplicated).
// Without an account: every item of the service.
glib::HashTable attributes_for(std::optional<std::string_view> account) {
    glib::HashTable table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    const std::string service(kServiceName);
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    if (account) {
        const std::string name(*account);
        g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(name.c_str()));
    }
    return table;
}

// gnome-keyring lists the items of a keyring it loaded locked with their
// attributes hashed only (gkr:compat:hashed:account): a locked item that
// names no account in plain text may be the one asked for.
bool may_be_account(SecretItem* item, std::string_view account) {
    glib::HashTable attributes(secret_item_get_attributes(item));
    const auto* name = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account")) : nullptr;
    if (name) return account == name;
    return secret_item_get_locked(item) != FALSE;
}

std::string message_of(const GError* error) {
    return error && error->message ? std::string(error->message) : std::string("unknown error");
}

// Runs `call` (GError** -> result); when it fails, once more on a new
// connection. libsecret keeps one Secret Service proxy and session for the
// process: after the keyring daemon restarts, every call on them fails ("The
// name :1.1 was not provided…", "The session wrapping the secret does not
// exist") until the proxy is dropped. A dismissed prompt is not asked again.
// The drop is why every call holds `secret_service_calls`.
template <typename Call>
auto with_reconnect(Call&& call, glib::Error& error) REQUIRES(secret_service_calls) {
    auto result = call(glib::out(error));
    if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return result;
    secret_service_disconnect();
    result = call(glib::out(error));
    return result;
}

// The items that match, or none with `error` set; retried once on a new
// connection as above.
glib::ObjectList search_items(GHashTable* attributes, SecretSearchFlags flags, glib::Error& error)
    REQUIRES(secret_service_calls) {
    return with_reconnect(
        [&](GError** e) {
            glib::ObjectList found(secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, e));
            if (*e) found.reset();
            return found;
        },
        error);
}

// No Secret Service to ask: no keyring daemon owns its name, or the bus
// connection is gone.
bool service_unreachable(const GError* error) {
    if (!error) return false;
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_DISCONNECTED ||
               error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_TIMEOUT;
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

// Whether the default collection, where every item is written, is locked: an
// item looked for there may be hidden in it.
bool default_collection_locked() REQUIRES(secret_service_calls) {
    glib::Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr));
    if (!service) return false;
    glib::Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr));
    return collection && secret_collection_get_locked(collection.get());
}

// The error text of a failed call, with the store's mark of what kept it
// from the items (kKeyringUnavailable, kKeyringLocked) when it is one of those.
std::string failure_text(const GError* error) REQUIRES(secret_service_calls) {
    if (service_unreachable(error)) return std::string(kKeyringUnavailable) + ": " + message_of(error);
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) || default_collection_locked())
        return std::string(kKeyringLocked) + ": " + message_of(error);
    return message_of(error);
}

// Locked items are asked to be unlocked (the keyring's own prompt) and
// still counted: an item that stays locked is a failed read, never an
// absent one, or a caller would write a new value over a secret it needs.
constexpr auto kReadFlags =
    static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);

// The value of `account` among the items a search found: the first unlocked
// one that holds a value. None, with a locked item that may be it or a locked
// default collection, is a failed read: the item may be there.
// `collection_locked` keeps the keyring's answer for the next account.
ReadResult value_among(GList* items, std::string_view account, std::optional<bool>& collection_locked)
    REQUIRES(secret_service_calls) {
    std::optional<std::string> text;
    bool locked = false;
    for (GList* i = items; i && !text; i = i->next) {
        auto* item = static_cast<SecretItem*>(i->data);
        if (!may_be_account(item, account)) continue;
        ValuePtr value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
        if (!value) {
            locked = true;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        text = std::string(bytes ? bytes : "", bytes ? length : 0);
    }
    if (!text && !locked) {
        if (!collection_locked) collection_locked = default_collection_locked();
        locked = *collection_locked;
    }
    if (!text && locked)
        return tavolen::fail(std::string(kKeyringLocked) + ": '" + std::string(account) + "' cannot be read");
    if (!text || !usable_value(*text)) return std::optional<std::string>{};
    return text;
}

}  // namespace

ReadResult SecretServiceStore::read(std::string_view account) {
    tavolen::MutexLock calls(secret_service_calls);
    auto attributes = attributes_for(account);
    glib::Error error;
    glib::ObjectList items = search_items(attributes.get(), kReadFlags, error);
    if (error) return tavolen::fail(failure_text(error.get()));
    std::optional<bool> collection_locked;
    return value_among(items.get(), account, collection_locked);
}

ReadResults SecretServiceStore::read_each(std::span<const std::string_view> accounts) {
    tavolen::MutexLock calls(secret_service_calls);
    auto attributes = attributes_for(std::nullopt);
    glib::Error error;
    glib::ObjectList items = search_items(attributes.get(), kReadFlags, error);
    ReadResults out;
    const std::string failure = error ? failure_text(error.get()) : std::string();
    std::optional<bool> collection_locked;
    for (auto account : accounts) {
        if (error)
            out.emplace(account, tavolen::fail(failure));
        else
            out.emplace(account, value_among(items.get(), account, collection_locked));
    }
    return out;
}

WriteResult SecretServiceStore::write(std::string_view account, std::string_view value) {
    tavolen::MutexLock calls(secret_service_calls);
    auto attributes = attributes_for(account);
    const std::string label = "Tavolen " + std::string(account);
    ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    glib::Error error;
    const gboolean stored = with_reconnect(
        [&](GError** e) {
            return secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                             label.c_str(), secret.get(), nullptr, e);
        },
        error);
    if (!stored || error) return tavolen::fail("Keychain write failed: " + failure_text(error.get()));
    return {};
}

WriteResult SecretServiceStore::remove(std::string_view account) {
    tavolen::MutexLock calls(secret_service_calls);
    auto attributes = attributes_for(account);
    glib::Error error;
    // Items of a locked collection are found too (after the keyring's own
    // unlock prompt), so that one that stays locked is a failed deletion: a
    // plain clear would skip it and report nothing.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    glib::ObjectList items = search_items(attributes.get(), flags, error);
    if (error && service_unreachable(error.get()))
        return tavolen::fail("Keychain delete failed: " + failure_text(error.get()));
    if (error) return tavolen::fail("Keychain delete failed: " + message_of(error.get()));
    std::optional<std::string> failure;
    for (GList* i = items.get(); i; i = i->next) {
        glib::Error delete_error;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(i->data), nullptr, glib::out(delete_error)) && !failure)
            failure = "Keychain delete failed: " + message_of(delete_error.get());
    }
    if (failure) return tavolen::fail(std::move(*failure));
    return {};
}

}  // namespace tavolen_lib::keychain
