#include "db/create_pool.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "common/private_directory.hpp"
#include "db/engine.hpp"
#include "log/log.hpp"

namespace tavolen::db {
namespace {

constexpr std::string_view kTarget = "tavolen::db";

bool is_memory(const std::string& path) { return path == ":memory:"; }

// SQLite creates missing files with 0644 and gives its -wal and -shm files the
// database file's mode, so a new store is created here as user-only first. An
// empty file is a valid new database. Failure is left for the engine to report.
void precreate_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

// The pager refuses a path whose length plus its longest suffix ("-journal")
// passes the file system layer's limit, after an empty file was made.
constexpr std::size_t kLongestSuffix = 8;

}  // namespace

AppResult<void> prepare_store_location(const std::string& path) {
    if (is_memory(path)) return {};
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const auto limit = vfs ? static_cast<std::size_t>(vfs->mxPathname) : 512u;
    if (path.size() + kLongestSuffix > limit)
        return fail(AppError::internal("the database path is too long: " + std::to_string(path.size()) +
                                       " bytes, at most " + std::to_string(limit - kLongestSuffix)));
    const auto dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) return {};
    auto made = make_private_directory(dir);
    if (made) return {};
    const auto& error = made.error();
    const std::string what = error.kind == PrivateDirectoryError::Kind::CannotCreate ? "Failed to create DB directory: "
                                                                                     : "Unsafe DB directory: ";
    return fail(AppError::internal(what + error.text));
}

AppResult<std::shared_ptr<Pool>> create_pool(const AppConfig& config) { return create_pool(config, PoolOptions{}); }

AppResult<std::shared_ptr<Pool>> create_pool(const AppConfig& config, const PoolOptions& options) {
    // Refused before anything touches the disk: SQLCipher would store the
    // data unencrypted with an empty key, and a plain SQLite would ignore it.
    if (config.database_key.empty())
        return fail(AppError(DbError::of(DbError::Kind::Configuration,
                                         "the database key is empty (the store would not be encrypted)")));
    if (!cipher_version())
        return fail(AppError::internal(
            "the SQL engine has no SQLCipher support (PRAGMA cipher_version answered nothing); "
            "refusing to open the store unencrypted"));

    const std::string& path = config.database_path;
    TRY(prepare_store_location(path));

    log::info(kTarget, "Initializing encrypted SQLite pool", {{"db_path", path}});

    if (!is_memory(path)) precreate_private_file(path);
    auto pool = Pool::create(ConnectionSettings{path, false, config.database_key.clone()}, options);
    {
        auto first = pool->acquire();
        if (!first) {
            pool->close();
            return fail(AppError(std::move(first).error()));
        }
    }
    log::info(kTarget, "SQLite pool created successfully");
    return pool;
}

}  // namespace tavolen::db
