// The widget snapshot file, the tooltip texts, the stored notification request
// and the installation defaults.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "commands/auth/installation_defaults.hpp"
#include "log/log.hpp"
#include "notifications/notification_request.hpp"
#include "notifications/tray_status.hpp"
#include "notifications/widget_snapshot.hpp"
#include "summary/summary_json.hpp"
#include "support/temp_dir.hpp"

namespace tavolen_lib::notifications {
namespace {

using tavolen::summary::SummaryStatus;
using tavolen::summary::WeeklySummary;

// The fixed summary the tests write and compare. Comparisons use its write_json text, so every
// serialised field is checked.
WeeklySummary sample_summary() {
    WeeklySummary s;
    s.period_start = "2026-12-14";
    s.period_end = "2026-12-20";
    s.net_cash_flow = -42.5;
    s.status = SummaryStatus::HeadsUp;
    s.notification_text = "You spent a little more this week.";
    s.generated_at = "2026-12-16T09:00:00Z";
    return s;
}

// Reads the whole file in binary mode, so its bytes are compared exactly.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(WidgetSnapshot, WrittenCompactUserOnlyAndReadBack) {
    tavolen::testing::TempDir dir;
    tavolen::log::Capture capture;
    ASSERT_TRUE(write_widget_snapshot(dir.path(), sample_summary()));
    const auto path = dir / "widget_snapshot.json";
    // The file holds exactly write_json's output and nothing else.
    EXPECT_EQ(read_file(path), tavolen::summary::write_json(sample_summary()));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions: read and write for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto lines = capture.find("widget_snapshot.json written");
    ASSERT_EQ(lines.size(), 1u);
    // One "written" line is logged, and it carries the file's path in its "path" field.
    EXPECT_EQ(*lines[0].field("path"), path.string());

    auto back = read_widget_snapshot(dir.path());
    ASSERT_TRUE(back) << back.error();
    // The round trip is checked by serialising both summaries and comparing the text.
    EXPECT_EQ(tavolen::summary::write_json(*back), tavolen::summary::write_json(sample_summary()));
}

TEST(WidgetSnapshot, RewriteReplacesTheWholeFile) {
    tavolen::testing::TempDir dir;
    // The old content is far longer than the JSON, so a rewrite that did not truncate would leave
    // trailing bytes.
    std::ofstream(dir / "widget_snapshot.json") << std::string(10000, 'x');
    ASSERT_TRUE(write_widget_snapshot(dir.path(), sample_summary()));
    EXPECT_EQ(read_file(dir / "widget_snapshot.json"), tavolen::summary::write_json(sample_summary()));
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    // Only the snapshot remains in the directory: no temporary or backup file is left next to it.
    EXPECT_EQ(files, 1u);
}

TEST(WidgetSnapshot, WriteFailures) {
    tavolen::testing::TempDir dir;
    // Writing into a directory that does not exist fails with the fixed prefix plus the reason.
    auto missing = write_widget_snapshot(dir / "absent", sample_summary());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("failed to write widget_snapshot.json: ", 0), 0u) << missing.error();
    // A DataDir that holds an error is reported as a resolve failure, and nothing is written.
    DataDir unresolved = tavolen::fail(std::string("HOME is not set"));
    auto unresolved_write = write_widget_snapshot(unresolved, sample_summary());
    ASSERT_FALSE(unresolved_write);
    EXPECT_EQ(unresolved_write.error(), "failed to resolve app_data_dir: HOME is not set");
}

TEST(WidgetSnapshot, ReadFailuresCarryThePathAndTheReason) {
    tavolen::testing::TempDir dir;
    const auto path = dir / "widget_snapshot.json";
    auto missing = read_widget_snapshot(dir.path());
    ASSERT_FALSE(missing);
    // A missing file's error carries the full path and the operating system's message and code.
    EXPECT_EQ(missing.error(), "widget_snapshot.json not found at " + path.string() +
                                   ": No such file or directory (os error 2)");

    // A byte that is not valid UTF-8 inside a string is reported with the same "not found at
    // <path>: " prefix as a missing file.
    std::ofstream(path, std::ios::binary) << "{\"period_start\":\"\xff\"}";
    auto not_utf8 = read_widget_snapshot(dir.path());
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().rfind("widget_snapshot.json not found at " + path.string() + ": ", 0), 0u);

    const std::string full = tavolen::summary::write_json(sample_summary());
    // Three texts that are read but cannot be deserialised: the first half of the JSON, a status
    // value that is not known, and the JSON with the period_end key, its value and the comma after
    // it removed, so the rest stays valid JSON.
    const std::vector<std::string> broken = {
        full.substr(0, full.size() / 2),                                      // truncated
        std::regex_replace(full, std::regex("\"heads_up\""), "\"panic\""),   // unknown status
        std::regex_replace(full, std::regex("\"period_end\":\"[^\"]*\","), ""),  // key missing
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        // trunc makes each broken text replace the last one completely.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        auto result = read_widget_snapshot(dir.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().rfind("failed to deserialize widget_snapshot.json: ", 0), 0u) << result.error();
    }
}

TEST(WidgetSnapshot, RemovalDeletesTheFileAndAnAbsentOneIsSuccess) {
    tavolen::testing::TempDir dir;
    ASSERT_TRUE(write_widget_snapshot(dir.path(), sample_summary()));
    tavolen::log::Capture capture;
    ASSERT_TRUE(remove_widget_snapshot(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir / "widget_snapshot.json"));
    // The first removal deletes the file and logs one "removed" line.
    EXPECT_EQ(capture.find("widget_snapshot.json removed").size(), 1u);
    ASSERT_TRUE(remove_widget_snapshot(dir.path()));
    // Removing a file that is absent is still a success.
    EXPECT_EQ(capture.find("widget_snapshot.json removed").size(), 1u);  // nothing to say the second time
    EXPECT_TRUE(read_widget_snapshot(dir.path()).error().starts_with("widget_snapshot.json not found at "));

    // A non-empty directory at the snapshot's path cannot be removed. The error names the path and
    // the operating system's reason.
    std::filesystem::create_directories(dir / "widget_snapshot.json" / "inside");
    auto refused = remove_widget_snapshot(dir.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "failed to remove " + (dir / "widget_snapshot.json").string() + ": Directory not empty");
    EXPECT_EQ(remove_widget_snapshot(tavolen::fail(std::string("no HOME"))).error(),
              "failed to resolve app_data_dir: no HOME");
}

// A file of the wrong size, or an endless stream put in its place, is refused
// after reading just past the limit.
TEST(WidgetSnapshot, OversizedOrEndlessFileIsRefusedUnread) {
    tavolen::testing::TempDir dir;
    const auto path = dir / "widget_snapshot.json";
    const std::string too_large = "failed to deserialize widget_snapshot.json: larger than 4194304 bytes";
    // A symlink to /dev/zero gives an endless stream. The read must stop after the limit with the
    // size error instead of reading forever.
    std::filesystem::create_symlink("/dev/zero", path);
    auto endless = read_widget_snapshot(dir.path());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), too_large);

    std::filesystem::remove(path);
    const std::string full = tavolen::summary::write_json(sample_summary());
    // Trailing spaces keep the JSON valid and bring the file to exactly kMaxWidgetSnapshotBytes,
    // which is accepted. The one byte appended next puts it over and is refused.
    std::ofstream(path, std::ios::binary) << full << std::string(kMaxWidgetSnapshotBytes - full.size(), ' ');
    EXPECT_TRUE(read_widget_snapshot(dir.path())) << "exactly at the limit";
    std::ofstream(path, std::ios::binary | std::ios::app) << ' ';
    auto over = read_widget_snapshot(dir.path());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), too_large);
}

TEST(NotificationRequestFile, OversizedOrEndlessFileIsRefusedUnread) {
    tavolen::testing::TempDir dir;
    // The request file is refused from an endless stream too, with its own limit and message.
    std::filesystem::create_symlink("/dev/zero", request_path(dir.path()));
    auto endless = load_request(dir.path());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "the stored notification request is larger than 1048576 bytes");

    std::filesystem::remove(request_path(dir.path()));
    // A body of kMaxRequestFileBytes characters plus the request's other content produces a file
    // over the limit. It is stored, but loading refuses it.
    ASSERT_TRUE(store_request(dir.path(), weekly_request(std::string(kMaxRequestFileBytes, 'x'))));
    auto over = load_request(dir.path());
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "the stored notification request is larger than 1048576 bytes");
    // A body 100 characters shorter gives a file that loads.
    ASSERT_TRUE(store_request(dir.path(), weekly_request(std::string(kMaxRequestFileBytes - 100, 'x'))));
    EXPECT_TRUE(load_request(dir.path()));
}

TEST(TrayStatus, TooltipPerStatus) {
    // Only Fine gets the trailing check mark; every tooltip joins the name and status with an em
    // dash.
    EXPECT_EQ(tooltip_for(SummaryStatus::Fine), "Tavolen \u2014 Fine \u2713");
    EXPECT_EQ(tooltip_for(SummaryStatus::HeadsUp), "Tavolen \u2014 Heads Up");
    EXPECT_EQ(tooltip_for(SummaryStatus::ActionNeeded), "Tavolen \u2014 Action Needed");
}

}  // namespace
}  // namespace tavolen_lib::notifications

namespace tavolen_lib::commands::auth {
namespace {

TEST(InstallationDefaults, MissingFileMeansNone) {
    tavolen::testing::TempDir dir;
    // A missing file is a success that holds no value, not an error.
    auto loaded = load_installation_defaults(dir / "installation.json");
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
}

TEST(InstallationDefaults, ValidFileIsRead) {
    tavolen::testing::TempDir dir;
    std::ofstream(dir / "installation.json")
        << R"({"plaid_client_id":"0123456789abcdef01234567","plaid_secret":"0123456789abcdef0123456789abcd"})";
    auto loaded = load_installation_defaults(dir / "installation.json");
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    // Both fields are returned exactly as written.
    EXPECT_EQ((*loaded)->plaid_client_id, "0123456789abcdef01234567");
    EXPECT_EQ((*loaded)->plaid_secret, "0123456789abcdef0123456789abcd");
}

TEST(InstallationDefaults, MalformedFilesAreErrorsThatNameNoValue) {
    const std::string id = "0123456789abcdef01234567";
    const std::string secret = "0123456789abcdef0123456789abcd";
    // The rejected texts are: not JSON, a JSON array, a missing client id, a secret in upper case,
    // a client id one character short, and a secret that is a number.
    const std::vector<std::string> bad = {
        "not json",
        "[]",
        R"({"plaid_secret":")" + secret + R"("})",
        R"({"plaid_client_id":")" + id + R"(","plaid_secret":"0123456789ABCDEF0123456789ABCD"})",
        R"({"plaid_client_id":")" + id.substr(1) + R"(","plaid_secret":")" + secret + R"("})",
        R"({"plaid_client_id":")" + id + R"(","plaid_secret":12})",
    };
    tavolen::testing::TempDir dir;
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        std::ofstream(dir / "installation.json", std::ios::trunc) << text;
        auto loaded = load_installation_defaults(dir / "installation.json");
        ASSERT_FALSE(loaded);
        // Error messages must never repeat the id or the secret, even when the file contains them.
        EXPECT_EQ(loaded.error().find(secret), std::string::npos);
        EXPECT_EQ(loaded.error().find(id), std::string::npos);
    }
}

TEST(InstallationDefaults, OversizedOrEndlessFileIsRefusedUnread) {
    // /dev/zero gives an endless stream. The error names the path and the limit instead of reading
    // forever.
    auto endless = load_installation_defaults("/dev/zero");
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "installation settings /dev/zero: larger than 65536 bytes");

    tavolen::testing::TempDir dir;
    const std::string valid =
        R"({"plaid_client_id":"0123456789abcdef01234567","plaid_secret":"0123456789abcdef0123456789abcd"})";
    std::ofstream(dir / "installation.json")
        << valid << std::string(kMaxInstallationDefaultsBytes - valid.size(), '\n');
    EXPECT_TRUE(load_installation_defaults(dir / "installation.json")) << "exactly at the limit";
    std::ofstream(dir / "installation.json", std::ios::app) << '\n';
    auto over = load_installation_defaults(dir / "installation.json");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              "installation settings " + (dir / "installation.json").string() + ": larger than 65536 bytes");
}

}  // namespace
}  // namespace tavolen_lib::commands::auth
