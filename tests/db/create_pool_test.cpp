#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "config/app_config.hpp"
#include "db/create_pool.hpp"
#include "log/log.hpp"
#include "support/file_bytes.hpp"
#include "support/test_store.hpp"

namespace tavolen::db {
namespace {

using testing::kTestKey;
using testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

AppResult<std::shared_ptr<Pool>> open(const std::filesystem::path& path, const std::string& key = kTestKey) {
    return create_pool(AppConfig::desktop_default(path.string(), key));
}

// Makes a plain, unencrypted SQLite database with the sqlcipher shell.
void make_plain_sqlite(const std::filesystem::path& path) {
    const std::string cmd =
        "/usr/bin/sqlcipher '" + path.string() + "' 'CREATE TABLE t (x); INSERT INTO t VALUES (1);'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(CreatePool, CreatesMissingDirectoriesAndAUserOnlyStore) {
    TempDir dir;
    const auto path = dir / "a" / "b" / "tavolen.db";
    log::Capture capture;
    auto pool = open(path);
    ASSERT_TRUE(pool) << pool.error().display();
    ASSERT_TRUE((*pool)->execute("CREATE TABLE t (x)"));

    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(path.string() + "-shm"), 0600u);

    const auto events = capture.events();
    std::vector<std::string> messages;
    for (const auto& e : events)
        if (e.target == "tavolen::db" && e.level == log::Level::Info) messages.push_back(e.message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Initializing encrypted SQLite pool", "SQLite pool created successfully"}));
    ASSERT_NE(events.front().field("db_path"), nullptr);
    EXPECT_EQ(*events.front().field("db_path"), path.string());
    for (const auto& e : events)
        for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find(kTestKey), std::string::npos) << name;
}

TEST(CreatePool, StoreIsEncryptedOnDisk) {
    TempDir dir;
    const auto path = dir / "tavolen.db";
    {
        auto pool = open(path);
        ASSERT_TRUE(pool);
        ASSERT_TRUE((*pool)->execute("CREATE TABLE secret (v TEXT)"));
        ASSERT_TRUE((*pool)->execute("INSERT INTO secret VALUES ('findable plaintext')"));
        (*pool)->close();
    }
    const std::string bytes = testing::read_file(path);
    ASSERT_GE(bytes.size(), 4096u);
    EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(bytes.find("findable plaintext"), std::string::npos);
    EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos);
}

TEST(CreatePool, KeyWithSingleQuotesOpensTheStoreItCreated) {
    TempDir dir;
    const auto path = dir / "q.db";
    const std::string key = "it's a 'quoted' key''";
    {
        auto pool = open(path, key);
        ASSERT_TRUE(pool) << pool.error().display();
        ASSERT_TRUE((*pool)->execute("CREATE TABLE t (x)"));
        (*pool)->close();
    }
    auto again = open(path, key);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE((*again)->execute("SELECT * FROM t"));
    EXPECT_FALSE(open(path, "it's a 'quoted' key'")) << "a different passphrase";
}

TEST(CreatePool, EmptyKeyIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const auto path = dir / "sub" / "tavolen.db";
    auto pool = open(path, "");
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().kind(), AppError::Kind::Database);
    EXPECT_NE(pool.error().display().find("key is empty"), std::string::npos) << pool.error().display();
    EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(CreatePool, DirectoryThatCannotBeCreatedIsAnInternalError) {
    TempDir dir;
    testing::write_file(dir / "file", "not a directory");
    log::Capture capture;
    auto pool = open(dir / "file" / "sub" / "tavolen.db");
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().kind(), AppError::Kind::Internal);
    EXPECT_EQ(pool.error().display(), "Internal error: Failed to create DB directory: Not a directory");
    EXPECT_TRUE(capture.find("Initializing encrypted SQLite pool").empty());
}

// Existing files that the key cannot open: each fails with code 26 and stays
// byte for byte as it was, with no companion files left behind.
TEST(CreatePool, FilesTheKeyCannotOpenAreRefusedUnchanged) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"wrong key",
         [](const std::filesystem::path& p) {
             auto pool = open(p, "the-right-key");
             ASSERT_TRUE(pool);
             ASSERT_TRUE((*pool)->execute("CREATE TABLE t (x)"));
             (*pool)->close();
         }},
        {"plain sqlite", [](const std::filesystem::path& p) { make_plain_sqlite(p); }},
        {"not a database", [](const std::filesystem::path& p) { testing::write_file(p, std::string(5000, 'x')); }},
        {"short text file", [](const std::filesystem::path& p) { testing::write_file(p, "hello\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "tavolen.db";
        c.make(path);
        const std::string before = testing::read_file(path);
        auto pool = open(path);
        ASSERT_FALSE(pool);
        const std::string text = pool.error().display();
        EXPECT_EQ(text, "Database error: (code: 26) file is not a database");
        EXPECT_EQ(testing::read_file(path), before);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
    }
}

// Runs `body` as an unprivileged user when the tests run as root, since root
// ignores directory permissions. Returns the child's exit code.
int run_unprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST(CreatePool, UnwritableDirectoryFailsWithoutCreatingAnything) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_exec);
    const int new_file = run_unprivileged([&] {
        auto pool = open(locked / "tavolen.db");
        if (pool) return 1;
        return pool.error().display() == "Database error: (code: 14) unable to open database file" ? 0 : 2;
    });
    EXPECT_EQ(new_file, 0);
    const int new_dir = run_unprivileged([&] {
        auto pool = open(locked / "sub" / "tavolen.db");
        if (pool) return 1;
        return pool.error().display() == "Internal error: Failed to create DB directory: Permission denied" ? 0 : 2;
    });
    EXPECT_EQ(new_dir, 0);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

}  // namespace
}  // namespace tavolen::db
