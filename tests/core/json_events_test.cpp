#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_events.hpp"

namespace tavolen::json {
namespace {

// Writes each event as a word with the offset just past its token:
// `{@1 k:a@4 i:1@6 ...`; a repeated key is `k:a!`, -0 is `i:-0`.
// Stops with "halt" at the event whose word (without offset) is `halt_at`.
class Trace final : public EventHandler {
public:
    explicit Trace(std::string halt_at = {}) : halt_at_(std::move(halt_at)) {}

    bool null() override { return note("null"); }
    bool boolean(bool v) override { return note(v ? "true" : "false"); }
    bool number_integer(std::int64_t v) override {
        return note(v == 0 && written_negative() ? "i:-0" : "i:" + std::to_string(v));
    }
    bool number_unsigned(std::uint64_t v) override { return note("u:" + std::to_string(v)); }
    bool number_float(double, const std::string& written) override { return note("f:" + written); }
    bool string(std::string& v) override { return note("s:" + v); }
    bool start_object() override { return note("{"); }
    bool key(std::string& name, bool repeated) override { return note("k:" + name + (repeated ? "!" : "")); }
    bool end_object() override { return note("}"); }
    bool start_array() override { return note("["); }
    bool end_array() override { return note("]"); }

    std::string text;

private:
    bool note(const std::string& word) {
        text += (text.empty() ? "" : " ") + word + "@" + std::to_string(token_end());
        return word == halt_at_ ? stop("halt") : true;
    }
    std::string halt_at_;
};

struct EventCase {
    const char* what;
    std::string input;
    std::string events;
};

TEST(JsonEvents, ReportsEachEventWithTheOffsetPastItsToken) {
    const std::vector<EventCase> cases = {
        {"scalars in a list", R"([null,true,"x"])", "[@1 null@5 true@10 s:x@14 ]@15"},
        {"a number ends before the character that ended it", "[12,3.5e1 ]", "[@1 u:12@3 f:3.5e1@9 ]@11"},
        {"a number at the end of the text", "-7", "i:-7@2"},
        {"-0 is told from 0", "[-0,0,-0.0]", "[@1 i:-0@3 u:0@5 f:-0.0@10 ]@11"},
        {"whitespace and new lines count as bytes", "{\n  \"a\" :\t1\n}", "{@1 k:a@7 u:1@11 }@13"},
        {"a key repeated in one object", R"({"a":1,"b":2,"a":3})", "{@1 k:a@4 u:1@6 k:b@10 u:2@12 k:a!@16 u:3@18 }@19"},
        {"a key repeats after unescaping", R"({"a":1,"\u0061":2})", "{@1 k:a@4 u:1@6 k:a!@15 u:2@17 }@18"},
        {"keys are counted per object, not per document", R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})",
         "{@1 k:a@4 {@6 k:a@9 u:1@11 }@12 k:b@16 [@18 {@19 k:a@22 u:2@24 }@25 {@27 k:a@30 u:3@32 }@33 ]@34 }@35"},
        {"a key closed with its object may come again in the outer one", R"({"a":{"b":1},"b":2})",
         "{@1 k:a@4 {@6 k:b@9 u:1@11 }@12 k:b@16 u:2@18 }@19"},
    };
    for (const auto& c : cases) {
        Trace trace;
        EXPECT_EQ(read_events(c.input, trace), std::nullopt) << c.what;
        EXPECT_EQ(trace.text, c.events) << c.what;
    }
}

struct StopCase {
    const char* what;
    std::string input;
    EventOptions options;
    std::string halt_at;  // the event the handler stops at, if any
    std::string message;
    std::size_t offset;
    bool not_json;
};

TEST(JsonEvents, StopsWithAReasonAndTheOffsetWhereReadingStopped) {
    const EventOptions strict;
    const EventOptions depth2{.max_depth = 2, .refuse_bom = true};
    const EventOptions lenient{.max_depth = kUnlimitedDepth, .refuse_bom = false};
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<StopCase> cases = {
        {"empty text: the end counts as a byte", "", strict, "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", 1, true},
        {"truncated object", "{\"a\":", strict, "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", 6, true},
        {"a character after the value", "{} x", strict, "",
         "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input", 4, true},
        {"number out of range", "[1e999]", strict, "", "number overflow parsing '1e999'", 6, true},
        {"byte-order mark refused before any event", bom + "{}", strict, "", "unexpected byte-order mark", 0, true},
        {"nesting one past the limit", "[[[]]]", depth2, "", "JSON nested deeper than 2 levels", 3, false},
        {"objects count towards the limit", R"({"a":{"b":{}}})", depth2, "", "JSON nested deeper than 2 levels", 11,
         false},
        {"without a limit a hostile depth only fails as a syntax error", std::string(100000, '['), lenient, "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", 100001, true},
        {"the handler stops at a key", R"({"a":1,"b":2})", strict, "k:b", "halt", 10, false},
        {"the handler stops at a number, before what ended it", "[1,22]", strict, "u:22", "halt", 5, false},
        {"an allowed byte-order mark counts as bytes", bom + "[1]", lenient, "u:1", "halt", 5, false},
    };
    for (const auto& c : cases) {
        Trace trace(c.halt_at);
        auto stopped = read_events(c.input, trace, c.options);
        ASSERT_TRUE(stopped) << c.what;
        EXPECT_EQ(stopped->message, c.message) << c.what;
        EXPECT_EQ(stopped->offset, c.offset) << c.what;
        EXPECT_EQ(stopped->not_json, c.not_json) << c.what;
    }
}

TEST(JsonEvents, DepthWithinTheLimitReads) {
    Trace trace;
    EXPECT_EQ(read_events("[[]]", trace, {.max_depth = 2, .refuse_bom = true}), std::nullopt);
    EXPECT_EQ(trace.text, "[@1 [@2 ]@3 ]@4");
}

struct PositionCase {
    std::string text;
    std::size_t offset;
    std::size_t line;
    std::size_t column;
};

TEST(JsonEvents, LineAndColumnOfAnOffset) {
    const std::vector<PositionCase> cases = {
        {"", 0, 1, 0},       {"abc", 2, 1, 2},  {"ab\ncd", 2, 1, 2},  {"ab\ncd", 3, 2, 0},
        {"ab\ncd", 5, 2, 2}, {"\n\n", 2, 3, 0}, {"ab\ncd", 99, 2, 2}, {"a\r\nb", 4, 2, 1},
    };
    for (const auto& c : cases) {
        const auto at = line_column(c.text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
    }
}

}  // namespace
}  // namespace tavolen::json
