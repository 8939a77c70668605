#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace tavolen {
namespace {

using namespace std::string_literals;

TEST(Trim, StripsTheCLocaleWhiteSpaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {" \t\n\r\f\vabc \t\n\r\f\v", "abc"},
        {"a b\tc", "a b\tc"},                        // inner space stays
        {" \t\r\n", ""},                             // nothing but space
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not C-locale space
        {"\0x\0"s, "\0x\0"s},                        // nor is NUL
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
}

TEST(ShownName, MissingEmptyAndBlankAreAllAbsent) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},   // missing
        {"", std::nullopt},             // what some banks send for no name
        {" \t\n\r\f\v", std::nullopt},  // only white space
        {"Netflix", "Netflix"},         //
        {" Netflix ", " Netflix "},     // a name with text is kept as sent
        {"\xC2\xA0", "\xC2\xA0"},       // a no-break space is text, as for trim
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(shown_name(in), out) << in.value_or("(missing)");
}

}  // namespace
}  // namespace tavolen
