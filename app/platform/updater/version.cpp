/*
 * Parses, prints and orders semantic versions. parse strips one leading 'v' and drops build
 * metadata after the first '+'. It then requires exactly three numeric core parts without leading
 * zeros and validates each dot-separated pre-release identifier. compare applies semantic-version
 * precedence, and both operator< and operator== go through it.
 */
#include "platform/updater/version.hpp"

#include <charconv>

namespace tavolen_lib::updater {
namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// from_chars fails past the uint64 range, so "18446744073709551616" is refused rather than
// wrapped. "0" passes, while "01" does not.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
    // No leading zeros, as semantic versioning requires.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool valid_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    // Numeric identifiers may not have leading zeros, but alphanumeric ones may: "01" is invalid,
    // while "0a" is valid.
    return !(all_digits(s) && s.size() > 1 && s[0] == '0');
}

// Always returns at least one part and keeps empty parts, so "1..2" gives three parts and "" gives
// one empty part, which callers then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s = s.substr(at + 1);
    }
}

int compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // parse forbids leading zeros in numeric identifiers, so a longer digit string is a larger
        // number. "9" sorts before "10" without any conversion, and no length can overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (an != bn) return an ? -1 : 1;  // numeric identifiers sort first
    // Plain byte comparison, so upper-case letters sort before lower-case ones: "RC" comes before
    // "alpha".
    int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    // Only a lower-case 'v' is stripped, so "V1.2.3" fails because "V1" is not numeric.
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Build metadata is dropped without being validated.
    text = text.substr(0, text.find('+'));
    // The core ends at the first '-', and later hyphens belong to the pre-release. For example,
    // "1.2.3-rc-1" gives the single identifier "rc-1".
    std::string_view core = text.substr(0, text.find('-'));
    auto numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    Version v;
    auto major = numeric_part(numbers[0]), minor = numeric_part(numbers[1]), patch = numeric_part(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // A trailing '-' with nothing after it splits into one empty identifier and fails, so "1.2.3-"
    // is refused.
    if (core.size() < text.size()) {
        for (auto id : split(text.substr(core.size() + 1), '.')) {
            if (!valid_identifier(id)) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
    }
    return v;
}

// Omits the 'v' and the build metadata, so "v1.2.3-beta.1+b5" prints as "1.2.3-beta.1".
std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    return out;
}

int compare(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A pre-release sorts before its release.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    // Identifiers are compared pairwise up to the shorter list. If all of those are equal, the
    // longer list sorts later, so 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta.
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        if (int c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace tavolen_lib::updater
