/*
 * Opens an existing store with the bare engine, keys it with the passphrase and forces the first
 * read. At whichever step fails, it returns the engine's error text.
 */
#include "support/key_derivation.hpp"

#include <sqlite3.h>

#include <memory>

#include "db/engine.hpp"

namespace tavolen::bench {
namespace {

struct CloseConnection {
    void operator()(sqlite3* conn) const { sqlite3_close(conn); }
};

// A single-quoted SQL literal, so that any passphrase is taken as written.
std::string key_pragma(std::string_view passphrase) {
    std::string sql = "PRAGMA key = '";
    for (char c : passphrase) {
        sql.push_back(c);
        if (c == '\'') sql.push_back('\'');
    }
    return sql + "'";
}

std::string message_of(sqlite3* conn, const char* what) {
    return std::string(what) + ": " + (conn ? sqlite3_errmsg(conn) : "out of memory");
}

}  // namespace

Result<void, std::string> derive_key_once(const std::filesystem::path& store, std::string_view passphrase) {
    db::initialize_engine();
    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE, a missing file fails to open instead of being created.
    const int opened = sqlite3_open_v2(store.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Wrapped before the result is checked, because a failed open can still return a handle that
    // must be closed.
    std::unique_ptr<sqlite3, CloseConnection> conn(raw);
    if (opened != SQLITE_OK) return fail(message_of(conn.get(), "open"));
    if (sqlite3_exec(conn.get(), key_pragma(passphrase).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(message_of(conn.get(), "key"));
    // The first read derives the key.
    if (sqlite3_exec(conn.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(message_of(conn.get(), "first read"));
    return {};
}

}  // namespace tavolen::bench
