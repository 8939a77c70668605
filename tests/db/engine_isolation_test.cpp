// Built into an executable that also links Debian's plain libsqlite3, the way
// the desktop process gets it through WebKitGTK: both engines export the same
// symbol names, and the store must still be encrypted.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "db/engine.hpp"
#include "support/file_bytes.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using testing::TempDir;

// The plain library's entry points, looked up the way any other library of
// the process binds to them.
struct PlainSqlite {
    using Open = int (*)(const char*, void**);
    using Exec = int (*)(void*, const char*, void*, void*, char**);
    using Close = int (*)(void*);
    using Version = const char* (*)();

    Open open = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "sqlite3_open"));
    Exec exec = reinterpret_cast<Exec>(dlsym(RTLD_DEFAULT, "sqlite3_exec"));
    Close close = reinterpret_cast<Close>(dlsym(RTLD_DEFAULT, "sqlite3_close"));
    Version version = reinterpret_cast<Version>(dlsym(RTLD_DEFAULT, "sqlite3_libversion"));
};

TEST(EngineIsolation, ProcessSymbolsBelongToThePlainLibrary) {
    void* symbol = dlsym(RTLD_DEFAULT, "sqlite3_open_v2");
    ASSERT_NE(symbol, nullptr) << "libsqlite3 is loaded in this process";
    Dl_info info{};
    ASSERT_NE(dladdr(symbol, &info), 0);
    EXPECT_NE(std::strstr(info.dli_fname, "libsqlite3.so"), nullptr)
        << "the executable must not export the cipher engine's symbols; found in " << info.dli_fname;
}

TEST(EngineIsolation, CoreUsesTheCipherEngineWhilePlainSqliteKeepsWorking) {
    PlainSqlite plain;
    ASSERT_TRUE(plain.open && plain.exec && plain.close && plain.version);
    EXPECT_NE(std::string(plain.version()), engine_sqlite_version()) << "two different engines are loaded";
    ASSERT_TRUE(cipher_version().has_value());

    TempDir dir;
    auto pool = testing::open_store(dir / "tavolen.db");
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (v TEXT)"));
    ASSERT_TRUE(pool->execute("INSERT INTO t VALUES ('hidden words')"));
    pool->close();
    const std::string store = testing::read_file(dir / "tavolen.db");
    EXPECT_NE(store.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(store.find("hidden words"), std::string::npos);

    // The other library in the process still writes its own plain files.
    void* db = nullptr;
    ASSERT_EQ(plain.open((dir / "plain.db").c_str(), &db), 0);
    ASSERT_EQ(plain.exec(db, "CREATE TABLE p (v); INSERT INTO p VALUES ('visible');", nullptr, nullptr, nullptr), 0);
    plain.close(db);
    EXPECT_EQ(testing::read_file(dir / "plain.db").substr(0, 15), "SQLite format 3");
}

}  // namespace
}  // namespace tavolen::db
