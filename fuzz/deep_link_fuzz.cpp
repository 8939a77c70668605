// Every URL a second start can hand over: the deep-link handler with its form
// decoding and the log redaction. Whatever it emits is valid UTF-8 JSON, and
// no log line shows a query or a fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log/redact.hpp"
#include "platform/deep_link/deep_link.hpp"
#include "platform/deep_link/form_decode.hpp"

using namespace tavolen_lib::deep_link;

namespace {

void check_redacted(std::string_view url) {
    const std::string shown = tavolen::log::redact_url(url);
    if (shown == "<redacted>") return;
    const auto scheme_end = url.find("://");
    if (shown.compare(0, scheme_end + 3, url.substr(0, scheme_end + 3)) != 0) std::abort();
    if (shown.find_first_of("?#", scheme_end + 3) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    check_redacted(url);
    handle_opened_url(url, [](std::string_view event, const nlohmann::ordered_json& payload) {
        if (event != kLinkCompleteEvent && event != kUpdateCompleteEvent) std::abort();
        (void)payload.dump();  // throws, and so aborts, on text that is not UTF-8
        return tavolen::Result<void, std::string>();
    });
    for (const auto& [name, value] : parse_form(url)) {
        (void)describe_optional(name);
        (void)describe_optional(value);
    }
    return 0;
}
