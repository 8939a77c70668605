/*
 * Decodes percent escapes in one pass, copying plain bytes and turning each valid "%XY" into its
 * byte.
 */
#include "common/percent_decode.hpp"

namespace tavolen {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte of the escape at `i` (a '%'), or -1 when it is malformed.
int escape_at(std::string_view text, std::size_t i) {
    // Needs two characters after the '%'; in "a%2" the '%' at index 1 has only one after it, so it
    // is malformed.
    if (i + 2 >= text.size()) return -1;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, MalformedEscape malformed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const int byte = escape_at(text, i);
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
            // Skips the two hex digits. With Keep, a malformed '%' is copied alone and the
            // characters after it are read normally, so "%%41" gives "%A".
            i += 2;
        } else if (malformed == MalformedEscape::Refuse) {
            return std::nullopt;
        } else {
            out.push_back('%');
        }
    }
    return out;
}

}  // namespace tavolen
