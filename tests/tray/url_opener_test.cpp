/*
 * Tests the url opener in two layers. in_scope decides which strings may be opened at all.
 * open_url refuses out-of-scope urls with a message and otherwise hands the url to the desktop's
 * default handler. FakeDesktop points the XDG variables at a temporary directory whose default
 * handler for each tested scheme is a script that records its first argument, so a test sees
 * exactly what reached the handler.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/opener/url_opener.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib::opener {
namespace {

namespace fs = std::filesystem;

TEST(UrlOpenerScope, AllowsWebMailAndPhoneLinks) {
    // Scheme names match regardless of case.
    for (const char* url : {"https://example.com", "https://example.com/a?b=c#d", "http://127.0.0.1:8080/",
                            "HTTPS://EXAMPLE.COM/", "mailto:someone@example.com", "mailto:a@b.c?subject=Hi%20there",
                            "tel:+15551234567", "TEL:123"}) {
        EXPECT_TRUE(in_scope(url)) << url;
    }
}

TEST(UrlOpenerScope, RefusesEverythingElse) {
    // Refused here are other schemes, strings with no scheme or no host, a leading blank, spaces
    // or control characters anywhere, a CRLF inside a mailto and a malformed percent escape.
    for (const char* url : {"", "file:///etc/passwd", "file://localhost/home", "tavolen://sync", "javascript:alert(1)",
                            "data:text/html,<b>x</b>", "ftp://example.com/", "smb://server/share", "x-custom:run",
                            "/usr/bin/xterm", "example.com", "https:example.com", "https://", "http:///path",
                            "https://exa mple.com", "https://example.com/\n", "https://example.com/\t",
                            "https://example.com/\x7f", "mailto:a@b.c\r\nBcc: x", " https://example.com",
                            "https://example.com/%zz"}) {
        EXPECT_FALSE(in_scope(url)) << url;
    }
}

TEST(UrlOpener, RefusedUrlStartsNothingAndSaysWhy) {
    auto result = open_url("file:///etc/passwd?secret=1");
    ASSERT_FALSE(result);
    // The message drops the query, so "?secret=1" does not appear in it.
    EXPECT_EQ(result.error(),
              "Not allowed to open url: file:///etc/passwd (only http, https, mailto and tel links can be opened)");
}

// A desktop whose default browser is a script that records its argument.
class FakeDesktop {
public:
    FakeDesktop() {
        fs::create_directories(dir_ / "data/applications");
        fs::create_directories(dir_ / "config");
        script_ = dir_ / "fake-browser.sh";
        // The script writes its first argument with printf '%s', adding nothing, to a temporary
        // file and then renames it, so opened() never reads a partly written file.
        std::ofstream(script_) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir_ / "opened.tmp").string() << "\"\nmv \""
                               << (dir_ / "opened.tmp").string() << "\" \"" << (dir_ / "opened").string() << "\"\n";
        fs::permissions(script_, fs::perms::owner_all);
        std::ofstream(dir_ / "data/applications/fake-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << script_.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
               "x-scheme-handler/tel;x-scheme-handler/file;\n";
        std::ofstream(dir_ / "config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
               "x-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/mailto=fake-browser.desktop\n"
               "x-scheme-handler/tel=fake-browser.desktop\nx-scheme-handler/file=fake-browser.desktop\n";
        // GLib reads these once, so they are set before its first use in this process.
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (dir_ / "config").c_str(), 1);
    }

    // What the browser was started with, or "" after a few seconds without a start.
    std::string opened() const {
        // Polls 100 times at 50 ms intervals, about five seconds in all.
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(dir_ / "opened")) {
                std::ifstream in(dir_ / "opened");
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
    bool nothing_opened() const {
        // Waits 300 ms so that a handler, had one been started, would have had time to write its
        // file.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !fs::exists(dir_ / "opened");
    }

private:
    tavolen::testing::TempDir dir_;
    fs::path script_;
};

TEST(UrlOpener, LaunchesTheDefaultBrowserWithTheUrlAsOneArgument) {
    FakeDesktop desktop;
    // The url holds shell-like text, an ampersand and quotes. Getting it back unchanged shows it
    // reached the handler as one argument with nothing expanded.
    const std::string url = "https://example.com/a?x=1&y=$(touch%20pwned);z='q'";
    auto result = open_url(url);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(desktop.opened(), url);
}

TEST(UrlOpener, FileUrlNeverReachesAHandlerEvenWhenOneExists) {
    FakeDesktop desktop;
    EXPECT_FALSE(open_url("file:///etc/passwd"));
    EXPECT_TRUE(desktop.nothing_opened());
}

TEST(UrlOpener, MissingHandlerIsAClearError) {
    tavolen::testing::TempDir empty;
    // With every XDG directory pointing at an empty directory there is no tel handler. tel is in
    // scope, so open_url fails with the "Failed to open url: " prefix instead of the scope
    // message.
    setenv("XDG_DATA_HOME", empty.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", empty.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", empty.path().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", empty.path().c_str(), 1);
    auto result = open_url("tel:+15551234567");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().rfind("Failed to open url: ", 0), 0u) << result.error();
}

}  // namespace
}  // namespace tavolen_lib::opener
