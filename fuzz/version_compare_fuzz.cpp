// Version parsing and precedence over arbitrary text: three lines are three
// versions, and their comparison must be an order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/updater/version.hpp"

using namespace tavolen_lib::updater;

namespace {

// Reduces a comparison to -1, 0 or 1, so antisymmetry holds whatever magnitude compare returns;
// for example, 5 gives 1 and -3 gives -1.
int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Version> versions;
    // Takes at most the first three newline-separated lines and skips any that fail to parse, so
    // zero to three versions are checked. Each must reparse from its printed text with equal
    // precedence and identical text.
    for (int i = 0; i < 3; ++i) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        // Past the last newline the rest becomes empty, so later iterations parse empty lines.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto version = Version::parse(line);
        if (!version) continue;
        auto again = Version::parse(version->to_string());
        if (!again || compare(*again, *version) != 0 || again->to_string() != version->to_string()) std::abort();
        versions.push_back(*version);
    }
    // Checks reflexivity, antisymmetry and transitivity over every ordered pair and triple,
    // repeats included.
    for (const auto& a : versions) {
        if (compare(a, a) != 0) std::abort();
        for (const auto& b : versions) {
            if (sign(compare(a, b)) != -sign(compare(b, a))) std::abort();
            for (const auto& c : versions)
                if (compare(a, b) <= 0 && compare(b, c) <= 0 && compare(a, c) > 0) std::abort();
        }
    }
    return 0;
}
