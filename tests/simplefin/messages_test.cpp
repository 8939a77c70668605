// What the page is shown of a bridge's messages: each on one line, bounded in
// length and in number, markup left as the text it is.

#include <gtest/gtest.h>

#include "simplefin/bridge_messages.hpp"

namespace tavolen::simplefin {
namespace {

using Texts = std::vector<std::string>;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(BridgeMessages, EachMessageOnOneBoundedLine) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::pair<Texts, Texts> cases[] = {
        {{"You must reauthenticate."}, {"You must reauthenticate."}},
        {{R"m(<img src=x onerror="alert(1)"> & <b>Bank</b>)m"}, {R"m(<img src=x onerror="alert(1)"> & <b>Bank</b>)m"}},
        {{"  Bank A\r\nneeds\tattention \n"}, {"Bank A needs attention"}},
        {{std::string("nul\0and\x7F" "del", 11), "c1\xC2\x85next"}, {"nul and del", "c1 next"}},
        {{"bad \xFF byte"}, {"bad \xEF\xBF\xBD byte"}},
        {{"", " \n\t "}, {}},
        // The same line twice, also once it is one line, counts once.
        {{"Bank down", "Bank\ndown", "Bank down"}, {"Bank down"}},
        {{repeated("a", kShownMessageChars)}, {repeated("a", kShownMessageChars)}},
        {{repeated("a", kShownMessageChars + 1)}, {repeated("a", kShownMessageChars - 1) + ellipsis}},
        // Cut between characters, never inside one.
        {{repeated("\xC3\xA9", kShownMessageChars + 5)}, {repeated("\xC3\xA9", kShownMessageChars - 1) + ellipsis}},
        // A cut after a space does not end in the space.
        {{repeated("a", kShownMessageChars - 1) + " bcd"}, {repeated("a", kShownMessageChars - 1) + ellipsis}},
        {{repeated("a", kShownMessageChars - 1) + "\n\n"}, {repeated("a", kShownMessageChars - 1)}},
    };
    for (const auto& [messages, expected] : cases) {
        auto shown = shown_messages(messages);
        EXPECT_EQ(shown.messages, expected) << (messages.empty() ? "" : messages[0].substr(0, 40));
        EXPECT_EQ(shown.not_shown, 0u);
    }
}

TEST(BridgeMessages, AtMostTheFirstTenAreShownAndTheRestCounted) {
    Texts messages;
    for (int i = 0; i < 5000; ++i) messages.push_back("Connection " + std::to_string(i) + " failed");
    messages.push_back(repeated("x", 4 << 20));  // one of megabytes
    auto shown = shown_messages(messages);
    ASSERT_EQ(shown.messages.size(), kShownMessages);
    EXPECT_EQ(shown.messages.front(), "Connection 0 failed");
    EXPECT_EQ(shown.messages.back(), "Connection 9 failed");
    EXPECT_EQ(shown.not_shown, 5001u - kShownMessages);

    EXPECT_EQ(shown_messages({"a", "b"}).not_shown, 0u);
    EXPECT_EQ(shown_messages({"a", "a", "b"}).messages, (Texts{"a", "b"}));
}

}  // namespace
}  // namespace tavolen::simplefin
