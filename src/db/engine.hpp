#pragma once
// Process-wide set-up of the SQL engine this program links (SQLCipher).

#include <optional>
#include <string>

namespace tavolen::db {

// Once per process, before the first connection: routes the engine's own log
// into the program's logger and switches SQLCipher's standard-error log off,
// so that a wrong key never prints lines of its own.
void initialize_engine();

// SQLCipher's version as `PRAGMA cipher_version` answers it; nothing when the
// engine has no cipher (a plain SQLite would silently store data unencrypted).
std::optional<std::string> cipher_version();

// The SQLite version the engine is built on, e.g. "3.46.1".
std::string engine_sqlite_version();

}  // namespace tavolen::db
