#pragma once
// What the user is shown of the messages a SimpleFIN bridge puts in its
// account set ("You must reauthenticate."). They are written for the user,
// but by a peer: a reply may hold thousands of them, or one of megabytes, or
// control characters that would break the lines of the page. The log keeps
// every message as received; the page gets a bounded, one-line-each copy.

#include <cstddef>
#include <string>
#include <vector>

namespace tavolen::simplefin {

// At most this many messages are shown, each of at most this many characters
// (code points); a longer one is cut and ends in "…".
inline constexpr std::size_t kShownMessages = 10;
inline constexpr std::size_t kShownMessageChars = 300;

struct ShownMessages {
    std::vector<std::string> messages;  // in the bridge's order
    std::size_t not_shown = 0;          // the further messages, left to the log
};

// Each message on one line: ill-formed UTF-8 replaced by U+FFFD, each run of
// white space and control characters one space, no space at either end. A
// message that is empty then, or the same as one before it, is left out.
ShownMessages shown_messages(const std::vector<std::string>& messages);

}  // namespace tavolen::simplefin
