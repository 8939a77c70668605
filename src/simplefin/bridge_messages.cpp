#include "simplefin/bridge_messages.hpp"

#include <set>
#include <string_view>

#include "common/utf8.hpp"

namespace tavolen::simplefin {
namespace {

constexpr std::string_view kCut = "\xE2\x80\xA6";  // …

// The length of the sequence that `lead` starts, in text already well-formed.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F), and white space.
bool breaks_the_line(std::string_view sequence) {
    const auto b0 = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return b0 <= 0x20 || b0 == 0x7F;
    return sequence.size() == 2 && b0 == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

// `line` (of `chars` characters) ended in "…" within kShownMessageChars.
void cut(std::string& line, std::size_t chars) {
    for (; chars >= kShownMessageChars; --chars) {
        while ((static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        line.pop_back();
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    line += kCut;
}

std::string one_line(std::string_view message) {
    const std::string text = utf8_lossy(message);
    std::string line;
    std::size_t chars = 0;
    bool space = false;  // a space is owed before the next visible character
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view sequence(text.data() + i, sequence_length(static_cast<unsigned char>(text[i])));
        i += sequence.size();
        if (breaks_the_line(sequence)) {
            space = !line.empty();
            continue;
        }
        if (chars + (space ? 2 : 1) > kShownMessageChars) {
            cut(line, chars);
            return line;
        }
        if (space) {
            line += ' ';
            ++chars;
            space = false;
        }
        line += sequence;
        ++chars;
    }
    return line;
}

}  // namespace

ShownMessages shown_messages(const std::vector<std::string>& messages) {
    ShownMessages shown;
    std::set<std::string> seen;
    for (const auto& message : messages) {
        std::string line = one_line(message);
        if (line.empty() || !seen.insert(line).second) continue;
        if (shown.messages.size() < kShownMessages) {
            shown.messages.push_back(std::move(line));
        } else {
            ++shown.not_shown;
        }
    }
    return shown;
}

}  // namespace tavolen::simplefin
