/*
 * Trims C-locale white space and maps blank optional names to none.
 */
#include "common/text.hpp"

namespace tavolen {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // A non-space exists here, so the last one is found: for "  ab " first is 2, last 3, length 2.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string> shown_name(std::optional<std::string> name) {
    if (name && trim(*name).empty()) return std::nullopt;
    return name;
}

}  // namespace tavolen
