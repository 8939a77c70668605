#pragma once
// Opens the encrypted store: makes sure the database's directory exists and
// is user-only (0700, whoever made it; refused when another user owns it or a
// symbolic link stands in its place), builds the pool of SQLCipher connections keyed with
// the configured passphrase and opens the first connection at once, so that a
// wrong key fails here: "Database error: (code: 26) file is not a database".
//
//   auto pool = TRY(db::create_pool(AppConfig::desktop_default(path, key)));
//   TRY(db::run_migrations(*pool));                       // db/migrate.hpp

#include <memory>

#include "config/app_config.hpp"
#include "db/pool.hpp"
#include "error/app_error.hpp"

namespace tavolen::db {

AppResult<std::shared_ptr<Pool>> create_pool(const AppConfig& config);

// What create_pool checks of the place before it opens anything: creates the
// database's missing directories and makes its own user-only, as above
// ("Failed to create DB directory: …", "Unsafe DB directory: …"), and fails for a path the SQL
// engine cannot open (longer than its limit). Lets a caller find out before
// it makes anything that belongs to the store, such as its key.
AppResult<void> prepare_store_location(const std::string& database_path);
// The same with other pool settings (tests, benchmarks).
AppResult<std::shared_ptr<Pool>> create_pool(const AppConfig& config, const PoolOptions& options);

}  // namespace tavolen::db
