#pragma once
// Semantic versions as update manifests carry them ("0.3.0", "v1.2.3-beta.1").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen_lib::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

    // MAJOR.MINOR.PATCH with an optional "v" in front, pre-release after '-'
    // and build metadata after '+' (ignored when comparing).
    static std::optional<Version> parse(std::string_view text);
    std::string to_string() const;
};

// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace tavolen_lib::updater
