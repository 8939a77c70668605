#pragma once
// The Tavolen items of the session's Secret Service as any other client of it
// sees them (attributes service "Tavolen" and account <name>), for tests that
// plant, read or remove items behind the program's back.

#include <optional>
#include <string>

namespace tavolen_lib::testing {

// Stores raw bytes in the default collection, replacing an item with the same attributes.
void keyring_set(const std::string& account, const std::string& bytes);
// The stored bytes, or none when no such item exists.
std::optional<std::string> keyring_get(const std::string& account);
// Removes every Tavolen item.
void keyring_clear();

// Locks the login collection (the default one), as a screen lock would; its
// items then cannot be read or deleted. keyring_unlock() opens it again with
// the test password of tests/support/with-session-bus.sh, without a prompt.
void keyring_lock();
void keyring_unlock();
// The session's keyring daemon (tests/support/with-session-bus.sh): stopped,
// waiting until its bus name is gone; started again on the same keyring
// files, unlocked, waiting until it owns the name. Both drop this process's
// own Secret Service connection, which does not survive the restart.
void keyring_stop();
void keyring_start();
// Started again without the password, as after an automatic login: the
// login keyring is loaded from disk locked, and gnome-keyring lists its items
// with hashed attributes only until keyring_unlock().
void keyring_start_locked();
// The login keyring's file as it lies on disk.
std::string keyring_file_bytes();

}  // namespace tavolen_lib::testing
