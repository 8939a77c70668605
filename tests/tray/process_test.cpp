/*
 * Tests the process helpers and the autostart entry. The restart tests run a probe program as a
 * child via run and compare what it prints after restarting itself. The LaunchAtLogin tests write
 * into a fresh TempDir used as the configuration folder and read the entry back.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "platform/autostart/launch_at_login.hpp"
#include "platform/glib_owned.hpp"
#include "platform/process/current_executable.hpp"
#include "platform/process/restart.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib {
namespace {

namespace fs = std::filesystem;

struct Run {
    // -1 stands for a spawn that failed or a child that did not exit normally, for example one
    // killed by a signal.
    int status = -1;
    std::string out;
};

// The argv strings are borrowed, not copied, so they must outlive the spawn. Each extra entry is
// split at its first '=', so "PROBE_REPLACE_WITH=/d/tavolen.new" sets that key to
// "/d/tavolen.new".
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra = {}) {
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    tavolen_lib::glib::Strv env(g_get_environ());
    for (const auto& e : env_extra) {
        auto eq = e.find('=');
        // g_environ_setenv takes ownership of the array and returns the new one, so it is released
        // to it and the result taken back.
        env.reset(g_environ_setenv(env.release(), e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE));
    }
    Run result;
    tavolen_lib::glib::String out;
    gint wait_status = 0;
    // Without G_SPAWN_SEARCH_PATH, argv[0] must be a path. Only stdout is captured; the child's
    // stderr goes to this process's stderr.
    if (g_spawn_sync(nullptr, args.data(), env.get(), G_SPAWN_DEFAULT, nullptr, nullptr, tavolen_lib::glib::out(out),
                     nullptr, &wait_status, nullptr)) {
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        result.out = out ? out.get() : "";
    }
    return result;
}

TEST(CurrentExecutable, IsThisTestProgram) {
    auto exe = process::current_executable();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(exe->filename(), "tray_process_tests");
}

TEST(Restart, ReExecutesTheProgramWithoutItsArguments) {
    // The deep-link argument must be gone after the restart: argc=1 means only the program name
    // came back.
    auto r = run({TAVOLEN_RESTART_PROBE, "tavolen://link-complete?public_token=t"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("restarted argc=1 exe=") + TAVOLEN_RESTART_PROBE + "\n");
}

TEST(Restart, AfterAnUpdateReplacedTheFileTheNewProgramStarts) {
    tavolen::testing::TempDir dir;
    // Both files are copies of the same probe, so only the reported path can tell which one ran.
    fs::copy_file(TAVOLEN_RESTART_PROBE, dir / "tavolen");
    fs::copy_file(TAVOLEN_RESTART_PROBE, dir / "tavolen.new");
    auto r = run({(dir / "tavolen").string()}, {"PROBE_REPLACE_WITH=" + (dir / "tavolen.new").string()});
    EXPECT_EQ(r.status, 0);
    // Not "/proc/self/exe" of the replaced file, which would run the old program again.
    EXPECT_EQ(r.out, "restarted argc=1 exe=" + (dir / "tavolen").string() + "\n");
}

TEST(Restart, MissingExecutableIsAnError) {
    auto result = process::restart_as("/nonexistent/tavolen");
    ASSERT_FALSE(result);
    // The message carries the path and the system's error text.
    EXPECT_EQ(result.error(), "failed to restart /nonexistent/tavolen: No such file or directory");
}

// Each test gets its own empty folder; entry() is the path the entry is expected at beneath it.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    tavolen::testing::TempDir config;
    fs::path entry() const { return config / "autostart" / "com.tavolen.app.desktop"; }
};

TEST_F(LaunchAtLoginTest, EnableWritesAnAutostartEntryDisableRemovesIt) {
    auto login = autostart::LaunchAtLogin::create("/opt/Tavolen/tavolen", config.path());
    ASSERT_TRUE(login) << login.error();
    EXPECT_EQ(login->entry_path(), entry());
    EXPECT_FALSE(*login->is_enabled());

    ASSERT_TRUE(login->enable());
    EXPECT_TRUE(*login->is_enabled());
    std::ifstream in(entry());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavolen\nComment=Tavolen Desktop App\n"
              "Exec=\"/opt/Tavolen/tavolen\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    // The masked permissions must be owner read, write and execute only, a 0700 folder.
    EXPECT_EQ(fs::status(entry().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_TRUE(login->enable());  // again: still one entry
    ASSERT_TRUE(login->disable());
    EXPECT_FALSE(*login->is_enabled());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(login->disable());  // already off
}

TEST_F(LaunchAtLoginTest, ExecLineStartsExactlyThatPathWithNoArguments) {
    // The path holds quotes, $, backticks, a percent sign and a backslash, each of which the Exec
    // line or a shell would otherwise interpret.
    const std::string odd = (config / "dir with \"quotes\" $HOME `id` 100% back\\slash" / "tavolen").string();
    auto login = autostart::LaunchAtLogin::create(odd, config.path());
    ASSERT_TRUE(login) << login.error();
    ASSERT_TRUE(login->enable());

    // The desktop's own parser must read back exactly one argument, the path.
    tavolen_lib::glib::KeyFile file(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_file(file.get(), entry().c_str(), G_KEY_FILE_NONE, nullptr));
    tavolen_lib::glib::String exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    ASSERT_NE(exec.get(), nullptr);
    std::string unpercent;
    // Undoes the desktop-entry "%%" escape, so "100%%" becomes "100%"; a lone '%' is kept as it
    // is.
    for (const char* p = exec.get(); *p; ++p) {
        unpercent.push_back(*p);
        if (*p == '%' && p[1] == '%') ++p;
    }
    gint argc = 0;
    tavolen_lib::glib::Strv argv;
    // Parsing the unescaped line with shell rules must give back exactly the one original path.
    ASSERT_TRUE(g_shell_parse_argv(unpercent.c_str(), &argc, tavolen_lib::glib::out(argv), nullptr));
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(std::string(argv.get()[0]), odd);
}

TEST_F(LaunchAtLoginTest, RefusesPathsAnEntryCannotCarry) {
    // A relative path, a newline that would start a line of its own in the entry, and a byte that
    // is not valid UTF-8 are each refused at creation.
    EXPECT_FALSE(autostart::LaunchAtLogin::create("relative/tavolen", config.path()));
    auto newline = autostart::LaunchAtLogin::create("/tmp/a\nExec=/bin/evil", config.path());
    ASSERT_FALSE(newline);
    EXPECT_NE(newline.error().find("control characters"), std::string::npos);
    EXPECT_FALSE(autostart::LaunchAtLogin::create("/tmp/\xff", config.path()));
}

TEST_F(LaunchAtLoginTest, UnwritableFolderIsAnErrorNotACrash) {
    // A file where the autostart folder should go makes creating it fail, yet create succeeds: the
    // failure shows up only in enable.
    std::ofstream(config / "autostart") << "a file where the folder should be";
    auto login = autostart::LaunchAtLogin::create("/usr/bin/tavolen", config.path());
    ASSERT_TRUE(login);
    auto enabled = login->enable();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();
    EXPECT_FALSE(*login->is_enabled());
}

TEST_F(LaunchAtLoginTest, ForCurrentProcessUsesXdgConfigHomeAndThisExecutable) {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    auto login = autostart::LaunchAtLogin::for_current_process();
    ASSERT_TRUE(login) << login.error();
    EXPECT_EQ(login->entry_path(), entry());
    EXPECT_NE(login->entry_text().find("tray_process_tests\"\n"), std::string::npos);

    // A relative XDG_CONFIG_HOME is not used; the folder falls back to HOME plus "/.config".
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(*autostart::user_config_dir(), "/home/someone/.config");
}

}  // namespace
}  // namespace tavolen_lib
