#include <gtest/gtest.h>

#include <regex>

#include "log/log.hpp"
#include "log/redact.hpp"

namespace tavolen::log {
namespace {

// 2026-01-05T08:09:10.000123Z
constexpr std::int64_t kMicros = 1767600550000123;

TEST(LogLine, PlainFormatHasTimeLevelTargetMessageAndFieldsInOrder) {
    Event e{Level::Info, "tavolen_lib", "Tavolen starting up", {}};
    EXPECT_EQ(format_line(e, false, kMicros), "2026-01-05T08:09:10.000123Z  INFO tavolen_lib: Tavolen starting up");

    Event f{Level::Warn, "tavolen::sync", "Skipped", {{"item_id", "abc"}, {"added", "3"}}};
    EXPECT_EQ(format_line(f, false, kMicros),
              "2026-01-05T08:09:10.000123Z  WARN tavolen::sync: Skipped item_id=abc added=3");
}

TEST(LogLine, LevelsAreRightAlignedInFiveColumns) {
    const std::pair<Level, std::string> cases[] = {
        {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
        {Level::Warn, " WARN"},  {Level::Error, "ERROR"},
    };
    for (const auto& [level, text] : cases) {
        Event e{level, "t", "m", {}};
        EXPECT_EQ(format_line(e, false, kMicros).substr(28, 5), text);
    }
}

TEST(LogLine, ControlCharactersCannotSplitTheLine) {
    Event e{Level::Error, "tavolen::plaid", "bad\nline\r\x1b[31m", {{"error", "a\tb\x01"}}};
    auto line = format_line(e, false, kMicros);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_NE(line.find("bad\\nline\\r\\x1b[31m error=a\\tb\\x01"), std::string::npos);
}

TEST(LogLine, ColourWrapsLevelAndDimsTimeAndTarget) {
    Event e{Level::Error, "tavolen::db", "m", {{"k", "v"}}};
    auto line = format_line(e, true, kMicros);
    EXPECT_NE(line.find("\x1b[31mERROR\x1b[0m"), std::string::npos);
    EXPECT_NE(line.find("\x1b[2mtavolen::db:\x1b[0m"), std::string::npos);
    EXPECT_NE(line.find("\x1b[3mk\x1b[0m"), std::string::npos);
}

TEST(LogFilter, DirectivesByModuleAndLevel) {
    struct Case {
        const char* filter;
        Level level;
        const char* target;
        bool passes;
    };
    const Case cases[] = {
        {"info", Level::Info, "tavolen::sync", true},
        {"info", Level::Debug, "tavolen::sync", false},
        {"warn", Level::Info, "tavolen_lib", false},
        {"warn", Level::Error, "tavolen_lib", true},
        {"tavolen::sync=debug", Level::Debug, "tavolen::sync", true},
        {"tavolen::sync=debug", Level::Debug, "tavolen::sync::pages", true},
        {"tavolen::sync=debug", Level::Error, "tavolen::plaid", false},  // no directive applies
        {"tavolen::sync=debug", Level::Debug, "tavolen::syncer", false}, // not a submodule
        {"info,tavolen::db=trace", Level::Trace, "tavolen::db", true},
        {"info,tavolen::db=trace", Level::Debug, "tavolen::plaid", false},
        {"debug,tavolen=warn", Level::Info, "tavolen::db", false},
        {"debug,tavolen=warn", Level::Debug, "tavolen_lib", true},
        {"TRACE", Level::Trace, "x", true},
        {"off", Level::Error, "x", false},
        {"tavolen::db", Level::Trace, "tavolen::db", true},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter) << c.filter;
        EXPECT_EQ(filter->enabled(c.level, c.target), c.passes) << c.filter << " " << c.target;
    }
}

TEST(LogFilter, InvalidTextsAreRejectedSoStartupFallsBackToInfo) {
    for (const char* text : {"", "info!!", "tavolen::db=loud", "a b=info", "=info", "tavolen[span]=debug"})
        EXPECT_FALSE(Filter::parse(text)) << text;

    setenv("SPDLOG_LEVEL", "not a filter!", 1);
    auto filter = Filter::from_environment();
    EXPECT_TRUE(filter.enabled(Level::Info, "tavolen::db"));
    EXPECT_FALSE(filter.enabled(Level::Debug, "tavolen::db"));
    unsetenv("SPDLOG_LEVEL");
}

TEST(LogColour, NoColorMustBeNonEmptyToSwitchColourOff) {
    unsetenv("NO_COLOR");
    EXPECT_TRUE(colour_from_environment());
    setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(colour_from_environment());
    setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(colour_from_environment());
    unsetenv("NO_COLOR");
}

TEST(LogColour, NoColorThatIsNotWellFormedUtf8LeavesColourOn) {
    const std::pair<const char*, bool> cases[] = {
        {"\xC3\xA9", false},          // é
        {"\xF0\x9F\x8E\xA8", false},  // U+1F3A8
        {"\xFF", true},
        {"a\xC3", true},             // cut short
        {"\xC0\x80", true},          // overlong NUL
        {"\xED\xA0\x80", true},      // surrogate
        {"\xF4\x90\x80\x80", true},  // past U+10FFFF
    };
    for (const auto& [value, colour] : cases) {
        setenv("NO_COLOR", value, 1);
        EXPECT_EQ(colour_from_environment(), colour) << value;
    }
    unsetenv("NO_COLOR");
}

TEST(LogGlobal, SecondInstallIsRefused) {
    ASSERT_TRUE(install_global(Filter::info(), false));
    auto again = install_global(Filter::info(), false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().rfind("Unable to install global subscriber", 0), 0u);
}

TEST(LogCapture, RecordsStructuredEventsWhateverTheFilter) {
    Capture capture;
    debug("tavolen::db", "Pool ready", {{"path", "/x"}, {"connections", 5}, {"ok", true}});
    auto events = capture.find("Pool ready");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "tavolen::db");
    EXPECT_EQ(*events[0].field("connections"), "5");
    EXPECT_EQ(*events[0].field("ok"), "true");
}

TEST(Redact, UrlsLoseUserinfoQueryAndFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pass@bridge.example/simplefin/accounts?start=1#x", "https://bridge.example/simplefin/accounts"},
        {"https://host", "https://host"},
        {"https://u@host?token=abc", "https://host"},
        {"tavolen://link-complete?public_token=secret", "tavolen://link-complete"},
        {"not a url", "<redacted>"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redact_url(in), out);
    EXPECT_EQ(redact_secret("abcd"), "<redacted 4 chars>");
}

}  // namespace
}  // namespace tavolen::log
