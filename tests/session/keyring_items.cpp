#include "keyring_items.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace tavolen_lib::testing {
namespace {

GHashTable* tavolen_attributes(const char* account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("Tavolen"));
    if (account) g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
    return attributes;
}

}  // namespace

std::optional<std::string> keyring_get(const std::string& account) {
    GHashTable* attributes = tavolen_attributes(account.c_str());
    GError* error = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr);
    if (error) g_error_free(error);
    std::optional<std::string> found;
    if (items) {
        if (SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(items->data))) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            found = std::string(bytes, length);
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

void keyring_set(const std::string& account, const std::string& bytes) {
    GHashTable* attributes = tavolen_attributes(account.c_str());
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    GError* error = nullptr;
    EXPECT_TRUE(secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT, "test", value,
                                          nullptr, &error));
    EXPECT_EQ(error, nullptr);
    if (error) g_error_free(error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
}

void keyring_clear() {
    GHashTable* attributes = tavolen_attributes(nullptr);
    GError* error = nullptr;
    secret_service_clear_sync(nullptr, nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr);
    if (error) g_error_free(error);
}

}  // namespace tavolen_lib::testing
