#include "db/engine.hpp"

#include <sqlite3.h>

#include <mutex>

#include "log/log.hpp"

namespace tavolen::db {
namespace {

void route_engine_log(void*, int code, const char* message) {
    // The engine reports e.g. "file is not a database" here as well as in the
    // result of the failing call; the caller decides how loud that is.
    log::debug("tavolen::db", message ? message : "", {{"code", code}});
}

std::optional<std::string> first_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        if (text && *text) out = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
    return out;
}

template <typename F>
auto with_memory_connection(F&& f) -> decltype(f(static_cast<sqlite3*>(nullptr))) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    auto out = f(db);
    sqlite3_close(db);
    return out;
}

}  // namespace

void initialize_engine() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Must precede sqlite3_initialize(); this copy of the engine is private
        // to the program, so nothing else can have initialised it first.
        sqlite3_config(SQLITE_CONFIG_LOG, route_engine_log, nullptr);
        sqlite3_initialize();
        // SQLCipher's log settings are process-wide. The source filter takes
        // effect on any connection, the level only on a keyed one; both are
        // set so that neither alone has to hold.
        with_memory_connection([](sqlite3* db) {
            sqlite3_exec(db, "PRAGMA cipher_log_source = NONE; PRAGMA key = 'log-settings-only'; "
                             "PRAGMA cipher_log_level = NONE",
                         nullptr, nullptr, nullptr);
            return 0;
        });
    });
}

std::optional<std::string> cipher_version() {
    initialize_engine();
    return with_memory_connection([](sqlite3* db) { return first_text(db, "PRAGMA cipher_version"); });
}

std::string engine_sqlite_version() { return sqlite3_libversion(); }

}  // namespace tavolen::db
