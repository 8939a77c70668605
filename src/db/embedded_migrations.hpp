#pragma once
// Generated at build time from migrations/*.sql (cmake/EmbedMigrations.cmake).

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavolen::db {

struct EmbeddedMigrationSource {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
};

const std::vector<EmbeddedMigrationSource>& embedded_migration_sources();

}  // namespace tavolen::db
