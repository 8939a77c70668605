#include "platform/deep_link/form_decode.hpp"

#include <glib.h>

#include <algorithm>

#include "common/percent_decode.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::deep_link {
namespace {

// GLib's rather than the core's utf8_lossy: given a length, it also replaces
// NUL bytes ("%00"), which utf8_lossy keeps.
std::string lossy_utf8(const std::string& bytes) {
    glib::String valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return std::string(valid.get());
}

}  // namespace

std::string decode_form_component(std::string_view text) {
    // A '+' that stands for itself arrives escaped ("%2B"), so spaces can be
    // put back before the escapes are decoded.
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return lossy_utf8(*tavolen::percent_decode(spaced, tavolen::MalformedEscape::Keep));
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view sequence = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (sequence.empty()) continue;
        auto eq = sequence.find('=');
        std::string_view name = sequence.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
        pairs.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    return pairs;
}

}  // namespace tavolen_lib::deep_link
