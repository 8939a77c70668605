// Interoperability with the stock `sqlcipher` shell: stores are standard
// SQLCipher 4 files keyed with the passphrase.
#include <gtest/gtest.h>

#include <cstdio>

#include "db/migrate.hpp"
#include "support/file_bytes.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using testing::TempDir;

// Runs the shell on `path` with `script` on standard input; answers its output.
std::string run_shell(const std::filesystem::path& path, const std::string& script, const TempDir& dir) {
    // The script goes through a file in the test's temp dir rather than the command line, and
    // every call writes the same file name.
    const auto input = dir / "script.sql";
    testing::write_file(input, script);
    // -batch keeps the shell non-interactive, and 2>&1 folds its error messages into the answer,
    // which the wrong-key check relies on.
    const std::string cmd = "/usr/bin/sqlcipher -batch '" + path.string() + "' < '" + input.string() + "' 2>&1";
    std::string out;
    // When popen fails the answer is empty, so every find in the tests misses and the test fails.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(SqlcipherShell, OpensAMigratedStoreWithTheSamePassphrase) {
    TempDir dir;
    const auto path = dir / "tavolen.db";
    {
        auto pool = testing::open_store(path);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(run_migrations(*pool));
        // Closed before the shell opens the file, so no connection of the pool still holds it.
        pool->close();
    }
    const std::string out =
        run_shell(path,
                  std::string("PRAGMA key = '") + testing::kTestKey +
                      "';\n"
                      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema "
                      "WHERE type = 'table' ORDER BY name);\n"
                      "SELECT COUNT(*), SUM(success), MIN(length(checksum)) FROM schema_migrations;\n",
                  dir);
    // All fifteen tables, comma-joined in name order, as the shell read them with the same
    // passphrase.
    EXPECT_NE(out.find("accounts,alert_log,audit_log,balance_snapshots,device_tokens,invites,kv_store,plaid_items,"
                       "receipt_items,recurring_transactions,schema_migrations,sessions,transactions,users,"
                       "weekly_summaries"),
              std::string::npos)
        << out;
    // The shell prints columns joined by '|': 13 ledger rows, success summing to 13, and no
    // checksum shorter than 48 characters.
    EXPECT_NE(out.find("13|13|48"), std::string::npos) << out;

    const std::string wrong =
        run_shell(path, "PRAGMA key = 'not the key';\nSELECT COUNT(*) FROM sqlite_schema;\n", dir);
    // With another key the shell cannot read the file and reports it as no database.
    EXPECT_NE(wrong.find("file is not a database"), std::string::npos) << wrong;
}

TEST(SqlcipherShell, StoreMadeByTheShellOpensInThePool) {
    TempDir dir;
    const auto path = dir / "made-by-shell.db";
    // The shell creates and keys the file itself; its output is ignored, and the pool opening the
    // file below is the check.
    run_shell(
        path,
        std::string("PRAGMA key = '") + testing::kTestKey + "';\nCREATE TABLE t (v);\nINSERT INTO t VALUES (7);\n",
        dir);
    auto pool = testing::open_store(path);
    ASSERT_TRUE(pool);
    auto row = pool->fetch_first_row("SELECT v FROM t");
    // row is a result holding an optional, so both the query's success and the presence of a row
    // are checked.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->int64("v").value(), 7);
}

}  // namespace
}  // namespace tavolen::db
