// The real program, twice: the second launch hands its arguments to the
// running instance and ends at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "support/driver_process.hpp"
#include "support/temp_dir.hpp"

namespace tavolen::testing {
namespace {

DriverProcess::Options app(const TempDir& dir, std::vector<std::string> args = {}) {
    DriverProcess::Options o;
    o.executable = TAVOLEN_APP_PATH;
    o.args = std::move(args);
    o.env = {{"XDG_DATA_HOME", (dir / "data").string()},
             {"XDG_CACHE_HOME", (dir / "cache").string()},
             {"XDG_CONFIG_HOME", (dir / "config").string()}};
    return o;
}

TEST(SingleInstance, SecondLaunchReachesTheRunningInstance) {
    TempDir dir;
    DriverProcess first(app(dir));
    ASSERT_TRUE(first.wait_log("Page loaded path=/\n", 1, 60s)) << first.stderr_text();

    DriverProcess second(app(dir, {"tavolen://sync"}));
    EXPECT_EQ(second.finish(60s), 0) << second.stderr_text();
    EXPECT_TRUE(first.wait_log("tavolen://sync", 1, 20s)) << first.stderr_text();
    // The second process built no windows of its own.
    EXPECT_EQ(second.stderr_text().find("Page loaded"), std::string::npos);

    DriverProcess third(app(dir));
    EXPECT_EQ(third.finish(60s), 0) << third.stderr_text();
    EXPECT_TRUE(first.running()) << first.stderr_text();
    first.finish(1s);  // the app does not read its input; it is ended here
}

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Folders made before the first start with the common umask (by WebKit of an
// earlier release, a file manager, mkdir -p) are user-only once it runs.
TEST(StartUp, ExistingDataAndCacheFoldersEndUserOnly) {
    TempDir dir;
    const auto data = dir / "data" / "com.tavolen.app";
    const auto cache = dir / "cache" / "com.tavolen.app";
    for (const auto& folder : {data, cache}) {
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    DriverProcess running(app(dir));
    ASSERT_TRUE(running.wait_log("Page loaded path=/\n", 1, 60s)) << running.stderr_text();
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(cache), 0700u);
    running.finish(1s);
}

// A folder that is not this user's own stops the start before WebKit or the
// store writes anything there, with the reason on standard error.
TEST(StartUp, FolderOfAnotherUserOrALinkIsRefused) {
    struct Case {
        const char* name;
        const char* folder;  // under the test's directory
        bool link;           // a symbolic link to a folder of this user, else a folder of nobody
        std::string message;
    };
    const std::string self = std::to_string(::geteuid());
    const Case cases[] = {
        {"data folder of nobody", "data", false,
         "Building the application failed: Unsafe data directory: {} is owned by another user (uid 65534), not by "
         "this one (uid " +
             self + ")\n"},
        {"cache folder of nobody", "cache", false,
         "Building the application failed: Unsafe cache directory: {} is owned by another user (uid 65534), not by "
         "this one (uid " +
             self + ")\n"},
        {"data folder is a link", "data", true,
         "Building the application failed: Unsafe data directory: {} is a symbolic link, not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir / c.folder / "com.tavolen.app";
        std::filesystem::create_directories(folder.parent_path());
        auto kept = folder;
        if (c.link) {
            kept = dir / "elsewhere";
            std::filesystem::create_directory(kept);
            std::filesystem::create_directory_symlink(kept, folder);
        } else {
            std::filesystem::create_directory(folder);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
        DriverProcess refused(app(dir));
        EXPECT_EQ(refused.finish(60s), 101) << refused.stderr_text();
        std::string message = c.message;
        message.replace(message.find("{}"), 2, folder.string());
        EXPECT_NE(refused.stderr_text().find(message), std::string::npos) << refused.stderr_text();
        EXPECT_EQ(mode_of(kept), 0755u);
        EXPECT_TRUE(std::filesystem::is_empty(kept));
    }
}

}  // namespace
}  // namespace tavolen::testing
