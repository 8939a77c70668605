#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/percent_decode.hpp"

namespace tavolen {
namespace {

using namespace std::string_literals;

struct Case {
    std::string_view in;
    std::optional<std::string> refused;  // with MalformedEscape::Refuse
    std::string kept;                    // with MalformedEscape::Keep
};

TEST(PercentDecode, MalformedEscapesAreRefusedOrKeptAsAsked) {
    const Case cases[] = {
        {"", ""s, ""},
        {"plain/path.js", "plain/path.js"s, "plain/path.js"},
        {"a%20b", "a b"s, "a b"},
        {"%41%42c", "ABc"s, "ABc"},
        {"%2e%2E%2f", "../"s, "../"},
        {"%c3%A9", "\xC3\xA9"s, "\xC3\xA9"},
        {"%FF%00x", "\xFF\0x"s, "\xFF\0x"s},  // bytes as they are: no UTF-8 check, NUL kept
        {"+", "+"s, "+"},                     // '+' is only a form's space
        {"%25zz", "%zz"s, "%zz"},             // an escaped '%' starts no second escape
        {"%", std::nullopt, "%"},
        {"%4", std::nullopt, "%4"},
        {"100%", std::nullopt, "100%"},
        {"%zz", std::nullopt, "%zz"},
        {"%4g%41", std::nullopt, "%4gA"},
        {"%%41", std::nullopt, "%A"},  // the kept '%' is followed by a good escape
        {"a%2", std::nullopt, "a%2"},
        {"%20%", std::nullopt, " %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.in, MalformedEscape::Refuse), c.refused) << c.in;
        EXPECT_EQ(percent_decode(c.in, MalformedEscape::Keep), c.kept) << c.in;
    }
}

}  // namespace
}  // namespace tavolen
