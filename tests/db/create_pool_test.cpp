#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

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

// A directory someone else made with the common umask (WebKit, a file
// manager, mkdir -p) or any other mode: the store's own ends user-only, so
// the names, sizes and times of its files cannot be listed by other users.
TEST(CreatePool, ExistingDirectoryEndsUserOnlyWhateverItsMode) {
    for (const mode_t before : {0755u, 0777u, 0750u, 0711u, 0500u, 02775u, 01777u, 0700u}) {
        SCOPED_TRACE(before);
        TempDir dir;
        const auto store_dir = dir / "com.tavolen.app";
        ASSERT_EQ(::mkdir(store_dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(store_dir.c_str(), before), 0);
        testing::write_file(store_dir / "widget_snapshot.json", "{}");
        auto pool = open(store_dir / "tavolen.db");
        ASSERT_TRUE(pool) << pool.error().display();
        (*pool)->close();
        EXPECT_EQ(mode_of(store_dir), 0700u);
        EXPECT_EQ(testing::read_file(store_dir / "widget_snapshot.json"), "{}");
    }
}

// Places that are not this user's own directory are refused before anything
// is written: the folder, the link and what it points to stay as they were.
// The tests run as root, who may write anywhere: the owner is what counts.
TEST(CreatePool, DirectoryOfAnotherUserOrALinkIsRefusedUnchanged) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    using Path = std::filesystem::path;
    // Makes the place at `store_dir` under `root`; answers the folder whose
    // mode and contents must stay (none for a dangling link or a file).
    using Make = std::function<Path(const Path& root, const Path& store_dir)>;
    const auto nobodys = [](mode_t mode) -> Make {
        return [mode](const Path&, const Path& d) {
            EXPECT_EQ(::mkdir(d.c_str(), mode), 0);
            EXPECT_EQ(::chown(d.c_str(), 65534, 65534), 0);
            return d;
        };
    };
    const std::string owned = " is owned by another user (uid 65534), not by this one (uid 0)";
    const std::string link = " is a symbolic link, not a directory";
    struct Case {
        const char* name;
        Make make;
        std::string after_path;  // the text after "Unsafe DB directory: <store_dir>", or the whole text
    };
    const Case cases[] = {
        {"owned by nobody", nobodys(0755), owned},
        {"owned by nobody, already user-only", nobodys(0700), owned},
        {"symbolic link to a directory of this user",
         [](const Path& root, const Path& d) {
             EXPECT_EQ(::mkdir((root / "elsewhere").c_str(), 0755), 0);
             std::filesystem::create_directory_symlink(root / "elsewhere", d);
             return root / "elsewhere";
         },
         link},
        {"dangling symbolic link",
         [](const Path& root, const Path& d) {
             std::filesystem::create_directory_symlink(root / "gone", d);
             return Path();
         },
         link},
        {"regular file",
         [](const Path&, const Path& d) {
             testing::write_file(d, "not a directory");
             return Path();
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto store_dir = dir / "com.tavolen.app";
        const auto kept = c.make(dir.path(), store_dir);
        const mode_t kept_mode = kept.empty() ? 0 : mode_of(kept);
        log::Capture capture;
        auto pool = open(store_dir / "tavolen.db");
        ASSERT_FALSE(pool);
        EXPECT_EQ(pool.error().kind(), AppError::Kind::Internal);
        EXPECT_EQ(pool.error().display(),
                  c.after_path.empty() ? "Internal error: Failed to create DB directory: Not a directory"
                                       : "Internal error: Unsafe DB directory: " + store_dir.string() + c.after_path);
        EXPECT_TRUE(capture.find("Initializing encrypted SQLite pool").empty());
        if (!kept.empty()) {
            EXPECT_EQ(mode_of(kept), kept_mode);
            EXPECT_TRUE(std::filesystem::is_empty(kept));
        }
    }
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

// As uid 65534: a directory of root's is refused before anything is tried,
// one that cannot be made in it fails to be created, a store file of root's
// in this user's own directory is the engine's to refuse, and this user's own
// directory that it may not even read is made user-only and used.
TEST(CreatePool, PlacesThisUserCannotUseFailWithoutCreatingAnything) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_exec);
    const auto own = dir / "own";
    std::filesystem::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    testing::write_file(own / "tavolen.db", "");
    ASSERT_EQ(::chmod((own / "tavolen.db").c_str(), 0600), 0);
    // This user's, but not even readable by it: made user-only, then used.
    const auto unreadable = dir / "unreadable";
    std::filesystem::create_directory(unreadable);
    ASSERT_EQ(::chown(unreadable.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0300), 0);
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {locked / "tavolen.db", "Internal error: Unsafe DB directory: " + locked.string() +
                                    " is owned by another user (uid 0), not by this one (uid 65534)"},
        {locked / "sub" / "tavolen.db", "Internal error: Failed to create DB directory: Permission denied"},
        {own / "tavolen.db", "Database error: (code: 14) unable to open database file"},
        {unreadable / "tavolen.db", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int status = run_unprivileged([&] {
            auto pool = open(c.path);
            if (pool) return c.error.empty() ? 0 : 1;
            if (pool.error().display() == c.error) return 0;
            std::fprintf(stderr, "answered: %s\n", pool.error().display().c_str());
            return 2;
        });
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(locked));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own), {}), 1);
    EXPECT_EQ(mode_of(unreadable), 0700u);
}

}  // namespace
}  // namespace tavolen::db
