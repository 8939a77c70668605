#pragma once
// Decoding of percent escapes ("%2F" is '/'), in paths and form values alike.

#include <optional>
#include <string>
#include <string_view>

namespace tavolen {

// What happens to a '%' that is not followed by two hex digits.
enum class MalformedEscape {
    Refuse,  // the whole text is refused
    Keep,    // the '%' stays as it is and the characters after it are read as usual
};

// `text` with every "%XY" (hex digits of either case) replaced by its byte.
// The bytes are not checked for UTF-8 and may include NUL: callers decide what
// they accept. No value only when a malformed escape is refused.
std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed);

}  // namespace tavolen
