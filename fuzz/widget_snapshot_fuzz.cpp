// The widget snapshot reader over arbitrary bytes: it must answer a value or
// an error, and whatever it reads must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "summary/summary_json.hpp"

using namespace tavolen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto summary = summary::read_weekly_summary(text);
    if (!summary) {
        if (summary.error().find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    const std::string written = summary::write_json(*summary);
    auto again = summary::read_weekly_summary(written);
    if (!again || summary::write_json(*again) != written) std::abort();
    return 0;
}
