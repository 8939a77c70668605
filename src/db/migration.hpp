#pragma once
// The store's schema migrations: versioned SQL scripts built into the
// executable from migrations/*.sql, applied forward only, in version order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.hpp"

namespace tavolen::db {

struct Migration {
    std::int64_t version;
    std::string description;  // from the file name: "20260317000001_plaid_items.sql" -> "plaid items"
    std::string sql;          // byte for byte as in the file
    Blob checksum;            // SHA-384 of `sql`, 48 bytes

    static Migration create(std::int64_t version, std::string description, std::string sql);
};

// The migrations built into this executable, ordered by version.
const std::vector<Migration>& embedded_migrations();

// SHA-384 digest of a text.
Blob sha384(std::string_view text);

}  // namespace tavolen::db
