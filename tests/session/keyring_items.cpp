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

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

GVariant* call_secrets(GDBusConnection* bus, const char* interface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                                  method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                  &error);
    EXPECT_EQ(error, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return reply;
}

}  // namespace

void keyring_lock() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    const gchar* paths[] = {kLoginCollection, nullptr};
    if (GVariant* reply = call_secrets(bus, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths)))
        g_variant_unref(reply);
    g_object_unref(bus);
}

void keyring_unlock() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    // gnome-keyring's own interface takes the password in a plain session of
    // this connection.
    GVariant* opened = call_secrets(bus, "org.freedesktop.Secret.Service", "OpenSession",
                                    g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened) {
        GVariant* ignored = nullptr;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", &ignored, &session);
        const char password[] = "tavolen-test-password";
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1), "text/plain");
        if (GVariant* reply = call_secrets(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                           "UnlockWithMasterPassword",
                                           g_variant_new("(o@(oayays))", kLoginCollection, secret)))
            g_variant_unref(reply);
        g_variant_unref(ignored);
        g_variant_unref(opened);
    }
    g_object_unref(bus);
}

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
