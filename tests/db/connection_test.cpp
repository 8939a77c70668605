/*
 * Tests the db Pool and Connection against a fresh encrypted store that each test gets in its own
 * TempDir. SetUp creates table s, and Sample::from_row maps its rows. The cases cover binding and
 * reading every parameter kind, row counts from execute, dynamic parameter lists, engine error
 * codes and the no-row rules of fetch_one and fetch_optional. They also show that one bad row
 * fails a whole query and that any transaction left uncommitted is rolled back, whether by its
 * guard or by returning the connection to the pool.
 */
#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using testing::kTestKey;
using testing::TempDir;

// Holds one row of s without the blob column; the optional fields take the columns that may be
// NULL.
struct Sample {
    std::string t;
    std::optional<std::string> ot;
    std::int64_t i;
    std::optional<std::int64_t> oi;
    double r;
    std::optional<double> orr;
    bool b;

    static Result<Sample, DbError> from_row(const Row& row) {
        // A braced list evaluates left to right, so columns are read in field order, and TRY hands
        // back the first DbError in place of a Sample.
        return Sample{TRY(row.text("t")),         TRY(row.optional_text("ot")), TRY(row.int64("i")),
                      TRY(row.optional_int64("oi")), TRY(row.real("r")),        TRY(row.optional_real("orr")),
                      TRY(row.boolean("b"))};
    }
};

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = testing::open_store(dir / "store.db");
        // A fatal assertion in SetUp stops the test before its body when the store or table cannot
        // be made.
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->execute("CREATE TABLE s (t TEXT, ot TEXT, i INTEGER, oi INTEGER, r REAL, orr REAL, "
                                  "b BOOLEAN, bl BLOB)"));
    }

    // dir is declared before pool, so pool is destroyed first and the store is released before dir
    // goes.
    TempDir dir;
    std::shared_ptr<Pool> pool;
};

TEST_F(ConnectionTest, EveryParameterKindRoundTrips) {
    const std::optional<std::string> no_text;
    const std::optional<std::int64_t> some_int = 42;
    // The quote in a'b shows that values are bound, not spliced into SQL text; -9'000'000'000 lies
    // outside 32 bits, so it exercises 64-bit binding.
    ASSERT_TRUE(pool->execute("INSERT INTO s VALUES (?, ?, ?, ?, ?, ?, ?, ?)", std::string("a'b"), no_text,
                              std::int64_t{-9'000'000'000}, some_int, 1.25, std::optional<double>(), true,
                              Blob{0, 255}));
    // Plain literals such as "x" and 3 bind as well, and null stores SQL NULL.
    ASSERT_TRUE(pool->execute("INSERT INTO s VALUES (?, ?, ?, ?, ?, ?, ?, ?)", "x", std::optional<std::string>("y"),
                              3, null, -0.5, std::optional<double>(7.0), false, null));

    // ORDER BY i puts the -9'000'000'000 row first and the 3 row second.
    auto rows = pool->fetch_all<Sample>("SELECT * FROM s ORDER BY i");
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->size(), 2u);
    const Sample& a = (*rows)[0];
    EXPECT_EQ(a.t, "a'b");
    EXPECT_EQ(a.ot, std::nullopt);
    EXPECT_EQ(a.i, -9'000'000'000);
    EXPECT_EQ(a.oi, 42);
    EXPECT_EQ(a.r, 1.25);
    EXPECT_EQ(a.orr, std::nullopt);
    EXPECT_TRUE(a.b);
    const Sample& b = (*rows)[1];
    EXPECT_EQ(b.ot, "y");
    EXPECT_EQ(b.oi, std::nullopt);
    EXPECT_EQ(b.orr, 7.0);
    EXPECT_FALSE(b.b);

    auto blob = pool->fetch_first_row("SELECT bl FROM s WHERE t = ?", {"a'b"});
    // The outer result carries errors and the inner optional carries "no row", so both must be set
    // before the row is read.
    ASSERT_TRUE(blob && *blob);
    EXPECT_EQ((*blob)->blob("bl").value(), (Blob{0, 255}));
}

TEST_F(ConnectionTest, ExecuteAnswersRowsChanged) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool->execute("INSERT INTO s (t, i) VALUES (?, ?)", "row", i));
    // Rows with i = 0, 1 and 2 exist; i >= 1 matches two of them, so execute answers 2.
    EXPECT_EQ(pool->execute("UPDATE s SET t = ? WHERE i >= ?", "changed", 1).value(), 2u);
    // A statement that matches nothing answers 0, not an error.
    EXPECT_EQ(pool->execute("DELETE FROM s WHERE t = ?", "nothing").value(), 0u);
}

TEST_F(ConnectionTest, DynamicParameterLists) {
    Params params{"p", 1};
    ASSERT_TRUE(pool->execute_with("INSERT INTO s (t, i) VALUES (?, ?)", params));
    auto rows = pool->fetch_rows("SELECT t, i FROM s WHERE i = ?", {1});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().text("t").value(), "p");
}

TEST_F(ConnectionTest, EngineErrorsCarryCodeAndMessage) {
    auto missing_table = pool->execute("SELECT * FROM nope");
    ASSERT_FALSE(missing_table);
    // The engine's error text is shown after its numeric code, in the form "(code: N) message".
    EXPECT_EQ(missing_table.error().display(), "(code: 1) no such table: nope");

    auto wrong_count = pool->execute("INSERT INTO s (t) VALUES (?)", "a", "b");
    ASSERT_FALSE(wrong_count);
    EXPECT_EQ(wrong_count.error().code(), 25);

    // The text holds two statements; refusing it as a whole means the DROP never runs, as the next
    // check confirms.
    auto two = pool->execute("INSERT INTO s (t) VALUES ('a'); DROP TABLE s");
    ASSERT_FALSE(two) << "a second statement must not run unseen";
    EXPECT_TRUE(pool->execute("SELECT * FROM s")) << "the table is still there";
}

TEST_F(ConnectionTest, FetchOneAndOptionalOnNoRow) {
    // With no matching row, fetch_optional succeeds with an empty optional, while fetch_one fails
    // with RowNotFound.
    auto none = pool->fetch_optional<Sample>("SELECT * FROM s WHERE i = ?", 99);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto one = pool->fetch_one<Sample>("SELECT * FROM s WHERE i = ?", 99);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().kind(), DbError::Kind::RowNotFound);
}

TEST_F(ConnectionTest, MappingFailureFailsTheWholeQuery) {
    ASSERT_TRUE(pool->execute("INSERT INTO s (t, i, r, b) VALUES ('ok', 1, 1.0, 1)"));
    // b is NULL here, and Sample reads b with boolean(), which refuses NULL; fetch_all therefore
    // fails even though the first row maps.
    ASSERT_TRUE(pool->execute("INSERT INTO s (t, i, r, b) VALUES ('bad', 2, 1.0, NULL)"));
    auto rows = pool->fetch_all<Sample>("SELECT * FROM s ORDER BY i");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(), "cannot decode column \"b\": expected an integer flag, found NULL");
}

TEST_F(ConnectionTest, TransactionRollsBackUnlessCommitted) {
    {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn);
        // tx is declared after conn, so leaving this scope destroys tx first and rolls back the
        // insert before the connection goes back to the pool.
        auto tx = (*conn)->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*conn)->execute("INSERT INTO s (t) VALUES ('dropped')"));
    }
    {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn);
        // The pool may hand out the same connection again, and it must not still be inside the
        // dropped transaction.
        EXPECT_FALSE((*conn)->in_transaction());
        auto tx = (*conn)->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*conn)->execute("INSERT INTO s (t) VALUES ('kept')"));
        ASSERT_TRUE(tx->commit());
        EXPECT_FALSE(tx->commit()) << "a finished transaction cannot commit again";
    }
    auto rows = pool->fetch_rows("SELECT t FROM s");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().text("t").value(), "kept");
}

// The immediate form holds the write lock from its start: a second writer is
// refused at once (no busy wait here) until the first one finishes, and an
// unfinished one rolls back like the deferred form.
TEST_F(ConnectionTest, ImmediateTransactionHoldsTheWriteLockUntilItEnds) {
    // Opened directly on the same file instead of acquired from the pool, so it acts as a separate
    // writer.
    auto other = Connection::open(ConnectionSettings{(dir / "store.db").string(), false, kTestKey,
                                                     std::chrono::milliseconds(0)});
    ASSERT_TRUE(other) << other.error().display();
    {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn);
        auto tx = (*conn)->begin_immediate();
        ASSERT_TRUE(tx) << tx.error().display();
        EXPECT_TRUE((*conn)->in_transaction());
        auto blocked = (*other)->begin_immediate();
        ASSERT_FALSE(blocked) << "a second writer got the write lock";
        EXPECT_EQ(blocked.error().code(), 5) << blocked.error().display();  // SQLITE_BUSY
        // This insert runs under the lock and is dropped when tx leaves scope without a commit.
        ASSERT_TRUE((*conn)->execute("INSERT INTO s (t) VALUES ('dropped')"));
    }
    {
        // This succeeds only if leaving the first scope ended that transaction and released its
        // lock.
        auto tx = (*other)->begin_immediate();
        ASSERT_TRUE(tx) << "the write lock was not released: " << tx.error().display();
        ASSERT_TRUE((*other)->execute("INSERT INTO s (t) VALUES ('kept')"));
        ASSERT_TRUE(tx->commit());
    }
    auto rows = pool->fetch_rows("SELECT t FROM s");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().text("t").value(), "kept");
}

TEST_F(ConnectionTest, ConnectionReturnedInsideATransactionIsRolledBack) {
    {
        auto conn = pool->acquire();
        ASSERT_TRUE(conn);
        // A BEGIN sent as script text opens a transaction with no guard object, so only returning
        // the connection to the pool can end it.
        ASSERT_TRUE((*conn)->execute_script("BEGIN; INSERT INTO s (t) VALUES ('open');"));
    }
    // Zero rows shows that the insert was rolled back, and the following insert shows that no lock
    // or transaction lingers.
    EXPECT_EQ(pool->fetch_rows("SELECT * FROM s")->size(), 0u);
    EXPECT_TRUE(pool->execute("INSERT INTO s (t) VALUES ('after')"));
}

}  // namespace
}  // namespace tavolen::db
