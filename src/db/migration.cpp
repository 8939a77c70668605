/*
 * Builds Migration values from SQL text, each paired with the SHA-384 digest of its script, which
 * the runner compares with the ledger's checksum. It also assembles the embedded migrations once
 * per process, sorted by version.
 */
#include "db/migration.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>

#include "db/embedded_migrations.hpp"

namespace tavolen::db {

Blob sha384(std::string_view text) {
    Blob digest(48);
    unsigned int size = 0;
    const int ok = EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha384(), nullptr);
    assert(ok == 1 && size == digest.size());
    (void)ok;
    return digest;
}

Migration Migration::create(std::int64_t version, std::string description, std::string sql) {
    Blob checksum = sha384(sql);
    return Migration{version, std::move(description), std::move(sql), std::move(checksum)};
}

const std::vector<Migration>& embedded_migrations() {
    // The static is built on the first call, its initialisation is thread-safe by the language's
    // rules, and the vector is then shared for the life of the process.
    static const std::vector<Migration> all = [] {
        std::vector<Migration> out;
        for (const auto& source : embedded_migration_sources())
            out.push_back(Migration::create(source.version, std::string(source.description), std::string(source.sql)));
        // The sort is needed because run_migrations applies migrations in list order, whatever
        // order the generated sources come in.
        std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
        return out;
    }();
    return all;
}

}  // namespace tavolen::db
