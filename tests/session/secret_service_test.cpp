// The keychain on the real Secret Service (gnome-keyring on a private bus).

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <regex>

#include "keychain/keychain.hpp"
#include "keychain/secret_service_store.hpp"
#include "keyring_items.hpp"
#include "log/log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::keychain {
namespace {

using tavolen_lib::testing::keyring_set;

// One item found by find_items: its collection's object path plus its "service" and "account"
// attributes. service is "" when the item has no such attribute.
struct FoundItem {
    std::string collection_path;
    std::string service;
    std::string account;
};

// Every item of the Secret Service with account = `account`, wherever it is.
std::vector<FoundItem> find_items(const std::string& account) {
    // SECRET_SERVICE_LOAD_COLLECTIONS makes the proxy load its collections, so
    // secret_service_get_collections has something to return.
    glib::Error error;
    glib::Owned<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, glib::out(error)));
    EXPECT_EQ(error.get(), nullptr);
    std::vector<FoundItem> found;
    // The code walks every collection and item and reads their attributes instead of searching by
    // attributes. This finds duplicates and items in any collection, so tests can count them and
    // see where they live.
    glib::ObjectList collections(secret_service_get_collections(service.get()));
    for (GList* c = collections.get(); c; c = c->next) {
        auto* collection = static_cast<SecretCollection*>(c->data);
        glib::ObjectList items(secret_collection_get_items(collection));
        for (GList* i = items.get(); i; i = i->next) {
            glib::HashTable attributes(secret_item_get_attributes(static_cast<SecretItem*>(i->data)));
            auto* acc = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "account"));
            auto* svc = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "service"));
            // Items that have no "account" attribute are skipped.
            if (acc && account == acc)
                found.push_back({g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), svc ? svc : "", acc});
        }
    }
    return found;
}

glib::Owned<SecretCollection> default_collection() {
    // Errors are ignored here. If no collection has the default alias, the returned Owned is null.
    glib::Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr));
    return glib::Owned<SecretCollection>(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                          SECRET_COLLECTION_NONE, nullptr, nullptr));
}

std::string default_collection_path() {
    glib::Owned<SecretCollection> collection = default_collection();
    // "(none)" can never equal a real object path, so a missing default collection fails the
    // comparison instead of dereferencing null.
    if (!collection) return "(none)";
    return g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
}

TEST(SecretServiceStore, WritesReadsReplacesAndDeletes) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("plaid_env", "production"));
    EXPECT_EQ(store.read("plaid_env").value(), std::optional<std::string>("production"));
    ASSERT_TRUE(store.write("plaid_env", "sandbox"));
    EXPECT_EQ(store.read("plaid_env").value(), std::optional<std::string>("sandbox"));
    // The second write replaced the first item, so exactly one item holds this account.
    EXPECT_EQ(find_items("plaid_env").size(), 1u);
    EXPECT_TRUE(store.remove("plaid_env"));
    EXPECT_EQ(store.read("plaid_env").value(), std::nullopt);
    // remove succeeds whether or not the item exists, both for an item just deleted and for one
    // never written.
    EXPECT_TRUE(store.remove("plaid_env"));  // absent is success
    EXPECT_TRUE(store.remove("never_stored"));
}

TEST(SecretServiceStore, DeletingFromALockedCollectionIsAnErrorAndKeepsTheItem) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("plaid_secret", "kept"));
    tavolen_lib::testing::keyring_lock();
    auto removed = store.remove("plaid_secret");
    // The keyring is unlocked before any assertion runs, so an early ASSERT return cannot leave it
    // locked for the tests that follow.
    tavolen_lib::testing::keyring_unlock();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Keychain delete failed: Cannot delete a locked item");
    // The failed delete left the item in place; once the keyring is unlocked, it reads and removes
    // normally.
    EXPECT_EQ(store.read("plaid_secret").value(), std::optional<std::string>("kept"));
    EXPECT_TRUE(store.remove("plaid_secret"));
}

TEST(SecretServiceStore, ItemsLiveInTheDefaultCollectionWithServiceAndAccount) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("simplefin_token", "token-1"));
    auto items = find_items("simplefin_token");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].collection_path, default_collection_path());
    // The item must be in the default collection, not the session collection, and must carry the
    // store's fixed service attribute.
    EXPECT_NE(items[0].collection_path, "/org/freedesktop/secrets/collection/session");
    EXPECT_EQ(items[0].service, "Tavolen");
}

TEST(SecretServiceStore, ItemOfAnotherClientWithTheSameAttributesIsReplaced) {
    // keyring_set writes as a different client with the same service and account attributes. The
    // store reads that item, and its write replaces it rather than adding a second.
    keyring_set("plaid_secret", "old");
    SecretServiceStore store;
    EXPECT_EQ(store.read("plaid_secret").value(), std::optional<std::string>("old"));
    ASSERT_TRUE(store.write("plaid_secret", "new"));
    EXPECT_EQ(find_items("plaid_secret").size(), 1u);
    EXPECT_EQ(store.read("plaid_secret").value(), std::optional<std::string>("new"));
}

TEST(SecretServiceStore, EmptyOrNonUtf8ValuesReadAsAbsent) {
    // An empty value and a value whose byte is not valid UTF-8 both read as absent (nullopt), not
    // as errors.
    keyring_set("empty_item", "");
    keyring_set("latin1_item", "caf\xe9");
    SecretServiceStore store;
    EXPECT_EQ(store.read("empty_item").value(), std::nullopt);
    EXPECT_EQ(store.read("latin1_item").value(), std::nullopt);
}

// One search answers each account as its own read would: stored, absent,
// unusable, and another client's item with the same two attributes.
TEST(SecretServiceStore, ReadEachAnswersEveryAccountAsReadDoes) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("plaid_client_id", "id-1"));
    ASSERT_TRUE(store.write("plaid_env", "production"));
    keyring_set("plaid_secret", "from another client");
    keyring_set("simplefin_token", "");
    // db_key is removed first so that one account is sure to be absent.
    ASSERT_TRUE(store.remove("db_key"));
    const std::vector<std::string_view> accounts = {"db_key", "plaid_client_id", "plaid_secret", "plaid_env",
                                                    "simplefin_token"};
    // A single search answers all the accounts; the result holds one entry per requested account,
    // keyed by the account name.
    ReadResults read = store.read_each(accounts);
    ASSERT_EQ(read.size(), accounts.size());
    for (auto account : accounts) {
        ASSERT_TRUE(read.at(std::string(account))) << account;
        // Each entry must be a success and must equal what a separate read of that account
        // returns.
        EXPECT_EQ(read.at(std::string(account)).value(), store.read(account).value()) << account;
    }
    EXPECT_EQ(read.at("plaid_client_id").value(), std::optional<std::string>("id-1"));
    EXPECT_EQ(read.at("plaid_secret").value(), std::optional<std::string>("from another client"));
    EXPECT_EQ(read.at("db_key").value(), std::nullopt);
    EXPECT_EQ(read.at("simplefin_token").value(), std::nullopt);
    // Every account is cleaned up so that later tests start without these items.
    for (auto account : accounts) ASSERT_TRUE(store.remove(account));
}

// A locked item is a failed read, never an absent one, in one search too.
TEST(SecretServiceStore, ReadEachInALockedCollectionFailsTheLockedItems) {
    SecretServiceStore store;
    ASSERT_TRUE(store.write("plaid_env", "production"));
    ASSERT_TRUE(store.write("plaid_secret", "kept"));
    tavolen_lib::testing::keyring_lock();
    const std::vector<std::string_view> accounts = {"plaid_env", "plaid_secret"};
    ReadResults read = store.read_each(accounts);
    // The keyring is unlocked before the expectations, so a failing check cannot leave it locked.
    tavolen_lib::testing::keyring_unlock();
    // While the keyring is locked, both entries are read failures rather than absent values.
    EXPECT_FALSE(read.at("plaid_env"));
    EXPECT_FALSE(read.at("plaid_secret"));
    EXPECT_TRUE(store.remove("plaid_env"));
    EXPECT_TRUE(store.remove("plaid_secret"));
}

TEST(ProcessKeychain, ProbeFindsTheSecretServiceAndLeavesNoProbeItem) {
    auto kc = secret_service_keychain();
    tavolen::log::Capture capture;
    EXPECT_TRUE(kc->data_protection_available());
    // Two probes produce one probe line: the second call logs nothing more, and the probe's item
    // is not left behind.
    EXPECT_TRUE(kc->data_protection_available());
    auto probe_lines = capture.find("keychain probe");
    ASSERT_EQ(probe_lines.size(), 1u);
    EXPECT_EQ(probe_lines[0].message, "keychain probe: data-protection keychain available");
    EXPECT_EQ(probe_lines[0].level, tavolen::log::Level::Debug);
    EXPECT_TRUE(find_items("__tavolen_probe__").empty());
}

TEST(ProcessKeychain, DbKeyIsCreatedOnceAndThenRead) {
    auto kc = secret_service_keychain();
    auto first = kc->get_or_create_db_key();
    ASSERT_TRUE(first) << first.error();
    // The key is 64 lowercase hex characters. Later calls return the stored key until it is
    // removed; after that, a different key is created.
    EXPECT_TRUE(std::regex_match(*first, std::regex("^[0-9a-f]{64}$")));
    auto second = kc->get_or_create_db_key();
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(kc->get("db_key"), std::optional<std::string>(*first));
    EXPECT_TRUE(kc->remove("db_key"));
    EXPECT_EQ(kc->get("db_key"), std::nullopt);
    auto third = kc->get_or_create_db_key();
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first);
}

TEST(ProcessKeychain, EmptyStoredDbKeyIsReplaced) {
    auto kc = secret_service_keychain();
    // A stored empty key reads as absent, so it is replaced by a 64-character key. Exactly one
    // db_key item remains afterwards.
    keyring_set("db_key", "");
    auto key = kc->get_or_create_db_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(find_items("db_key").size(), 1u);
}

TEST(ProcessKeychain, LockedCollectionIsAReadFailureForTheDbKey) {
    auto kc = secret_service_keychain();
    ASSERT_TRUE(kc->get_or_create_db_key());
    tavolen_lib::testing::keyring_lock();

    // While the keyring is locked the key cannot be read, so a new one is not created and the call
    // fails with kKeyringLockedText. get reports the same state as nullopt.
    auto key = kc->get_or_create_db_key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), kKeyringLockedText);
    EXPECT_EQ(kc->get("db_key"), std::nullopt);
}

}  // namespace
}  // namespace tavolen_lib::keychain
