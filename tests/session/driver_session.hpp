#pragma once
// The session end to end through the test driver: a real encrypted store on
// disk in a fresh data directory per case, the real Secret Service of the
// private bus, and the refresh's files as the program leaves them. What the
// driver_session_*_test.cpp files share.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/migrate.hpp"
#include "dbus_mock.hpp"
#include "keyring_items.hpp"
#include "models/local_user.hpp"
#include "support/driver_session_fixture.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "support/fakes/test_pki.hpp"
#include "support/file_bytes.hpp"
#include "support/test_store.hpp"

namespace tavolen::testing {

using tavolen_lib::testing::keyring_clear;
using tavolen_lib::testing::keyring_file_bytes;
using tavolen_lib::testing::keyring_get;
using tavolen_lib::testing::keyring_set;
using tavolen_lib::testing::keyring_start;
using tavolen_lib::testing::keyring_start_locked;
using tavolen_lib::testing::keyring_stop;
using tavolen_lib::testing::keyring_unlock;

inline constexpr const char* kPlaidUrl = "http://127.0.0.1:9/plaid";
// base64 of https://bridge.example/claim/one
inline constexpr const char* kSetupToken = "aHR0cHM6Ly9icmlkZ2UuZXhhbXBsZS9jbGFpbS9vbmU=";

// An unlock derives the store's key: slow under the sanitizers on a busy machine.
inline constexpr auto kUnlockWait = 180s;

inline constexpr const char* kResetRefused =
    "reset_database refused: only a database that the last unlock found unreadable (not a database its key opens, "
    "or corrupt) can be reset; nothing was changed";

// What the user is told of a keyring that is locked or not there at all.
inline constexpr const char* kKeyringLockedText =
    "The system keyring is locked — unlock it (for example with Seahorse or KWallet Manager, or by logging in again), "
    "then try again.";
inline constexpr const char* kNoKeyringText =
    "The system keyring (Secret Service) is not available — Tavolen keeps its keys there and needs GNOME Keyring, "
    "KWallet or another Secret Service running. Start or install one, then try again.";

// ---- files and the store ---------------------------------------------------

unsigned mode_of(const std::filesystem::path& path);

// The SQLite result of reading the schema without any key: a plain database
// answers SQLITE_OK, an encrypted one SQLITE_NOTADB.
int plain_sqlite_read(const std::filesystem::path& path);
void write_plain_sqlite(const std::filesystem::path& path);

// ---- the driver's log ------------------------------------------------------

// The shell's warnings; the core's own (an empty week, say) are not counted.
std::vector<std::string> warnings_in(const std::string& log);

// Empty when each text is found on a later line than the one before it;
// otherwise the first text that is missing or out of order.
std::string first_out_of_order(const std::string& log, const std::vector<std::string>& texts);

// What unlock built, as the driver's session query tells it.
Json session_of(DriverProcess& driver);

// ---- the fixture -----------------------------------------------------------

class DriverSession : public DriverSessionFixture {
protected:
    void SetUp() override;

    // The usual driver: installation defaults and the fake Plaid address.
    DriverProcess::Options with_defaults(std::vector<std::string> more = {}) const;

    // One driver run that unlocks, then ends; its log.
    std::string unlock_once(DriverProcess::Options o);
};

}  // namespace tavolen::testing
