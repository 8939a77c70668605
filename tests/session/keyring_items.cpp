/*
 * Test helpers that drive a real Secret Service daemon on the session bus. They lock and unlock
 * the login collection over D-Bus, stop and restart gnome-keyring-daemon through a pid file in the
 * scratch directory, return the keyring file's raw bytes, and read, write and clear items through
 * libsecret. Items are matched by a service attribute plus an optional account. Every stop and
 * start waits for the service name to change owner and then drops libsecret's cached service, so
 * that later calls reach the current daemon. Failures are recorded with gtest assertions instead
 * of being returned.
 */
#include "keyring_items.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/glib_owned.hpp"

namespace tavolen_lib::testing {
namespace {

using SecretValuePtr = glib::OwnedBy<SecretValue, secret_value_unref>;

// The table is made without destroy functions, so it only borrows its keys and values and
// `account` must outlive it. A null account leaves a service-only match, which keyring_clear uses
// to select every item.
glib::HashTable tavolen_attributes(const char* account) {
    glib::HashTable attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>("Tavolen"));
    if (account) g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account));
    return attributes;
}

constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

// A synchronous call with a 10 s timeout. The floating `args` is consumed by the call. A failure
// is recorded as a non-fatal test failure and leaves the reply null.
glib::Variant call_secrets(GDBusConnection* bus, const char* interface, const char* method, GVariant* args) {
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                    interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                    nullptr, glib::out(error)));
    EXPECT_EQ(error.get(), nullptr) << method << ": " << (error ? error->message : "");
    return reply;
}

// When the variable is missing, a failure is recorded and the path points under "/nonexistent", so
// later file operations fail instead of using the working directory.
std::string scratch_file(const char* name) {
    const char* scratch = std::getenv("TAVOLEN_TEST_SCRATCH");
    EXPECT_NE(scratch, nullptr) << "not run under with-session-bus.sh";
    return std::string(scratch ? scratch : "/nonexistent") + "/" + name;
}

// Asks the bus daemon whether any connection owns the secrets name. No bus or a failed call counts
// as not running.
bool secret_service_running() {
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return false;
    glib::Variant reply(
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned == TRUE;
}

// Polls up to 200 times at 50 ms intervals, about 10 s in all.
bool wait_for_service(bool running) {
    for (int i = 0; i < 200; ++i) {
        if (secret_service_running() == running) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

void keyring_lock() {
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_NE(bus.get(), nullptr);
    const gchar* paths[] = {kLoginCollection, nullptr};
    // Only the login collection is locked.
    call_secrets(bus.get(), "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
}

void keyring_unlock() {
    glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_NE(bus.get(), nullptr);
    // gnome-keyring's own interface takes the password in a plain session of
    // this connection.
    glib::Variant opened = call_secrets(bus.get(), "org.freedesktop.Secret.Service", "OpenSession",
                                        g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened) {
        GVariant* ignored = nullptr;  // a variadic out-parameter takes no owner
        const gchar* session = nullptr;
        // "&o" borrows the session path from the reply, so `opened` must stay alive while
        // `session` is used.
        g_variant_get(opened.get(), "(v&o)", &ignored, &session);
        glib::Variant ignored_owner(ignored);
        const char password[] = "tavolen-test-password";
        // The secret is the session path, empty parameters, the password bytes without the
        // trailing NUL (sizeof minus one), and a content type.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1), "text/plain");
        call_secrets(bus.get(), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                     g_variant_new("(o@(oayays))", kLoginCollection, secret));
    }
}

void keyring_stop() {
    pid_t pid = 0;
    // The pid comes from the file that start_daemon writes.
    std::ifstream(scratch_file("keyring.pid")) >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    (void)waitpid(pid, nullptr, 0);  // reaps it when this process started it
    ASSERT_TRUE(wait_for_service(false));
    secret_service_disconnect();
}

namespace {

// The daemon on the same keyring files; with `unlock`, fed the test password
// on standard input, otherwise loading the login keyring locked from disk.
void start_daemon(bool unlock) {
    int password_pipe[2];
    ASSERT_EQ(pipe(password_pipe), 0);
    const std::string log = scratch_file("keyring-restarted.log");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The pipe's read end becomes the daemon's stdin. Both original ends are closed so that
        // stdin reaches end of file once the parent closes its write end.
        dup2(password_pipe[0], STDIN_FILENO);
        close(password_pipe[0]);
        close(password_pipe[1]);
        // If the log cannot be opened, the daemon keeps the inherited stdout and stderr.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (unlock)
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                   static_cast<char*>(nullptr));
        else
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets",
                   static_cast<char*>(nullptr));
        // Reached only when exec fails.
        _exit(127);
    }
    close(password_pipe[0]);
    const char* password = std::getenv("TAVOLEN_TEST_KEYRING_PASSWORD");
    // Without `unlock`, or with no password in the environment, nothing is written and the daemon
    // just sees end of file.
    const std::string text = unlock && password ? password : "";
    EXPECT_EQ(write(password_pipe[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(password_pipe[1]);
    std::ofstream(scratch_file("keyring.pid"), std::ios::trunc) << pid << "\n";
    ASSERT_TRUE(wait_for_service(true));
    // Drops the cached service so that libsecret connects to the new daemon.
    secret_service_disconnect();
}

}  // namespace

void keyring_start() { start_daemon(true); }
void keyring_start_locked() { start_daemon(false); }

std::string keyring_file_bytes() {
    // tests/support/with-session-bus.sh gives the daemon XDG_DATA_HOME=$scratch/data.
    std::ifstream in(scratch_file("data/keyrings/login.keyring"), std::ios::binary);
    EXPECT_TRUE(in.good()) << "no login keyring file";
    // Reads the whole file, including any binary bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> keyring_get(const std::string& account) {
    glib::Error error;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    // Searches every matching item, unlocking and loading secrets as needed. Only the first result
    // is used.
    glib::ObjectList items(secret_service_search_sync(nullptr, nullptr, tavolen_attributes(account.c_str()).get(),
                                                      flags, nullptr, glib::out(error)));
    EXPECT_EQ(error.get(), nullptr);
    if (!items) return std::nullopt;
    SecretValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(items->data)));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built from the length, so embedded NUL bytes are kept.
    return std::string(bytes, length);
}

void keyring_set(const std::string& account, const std::string& bytes) {
    glib::HashTable attributes = tavolen_attributes(account.c_str());
    // Sized by bytes.size() so binary values are stored unchanged.
    SecretValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    glib::Error error;
    EXPECT_TRUE(secret_service_store_sync(nullptr, nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, "test",
                                          value.get(), nullptr, glib::out(error)));
    EXPECT_EQ(error.get(), nullptr);
}

void keyring_clear() {
    glib::Error error;
    // With only the service attribute, this removes every item of the service.
    secret_service_clear_sync(nullptr, nullptr, tavolen_attributes(nullptr).get(), nullptr, glib::out(error));
    EXPECT_EQ(error.get(), nullptr);
}

}  // namespace tavolen_lib::testing
