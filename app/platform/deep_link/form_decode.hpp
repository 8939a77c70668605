#pragma once
// Decoding of application/x-www-form-urlencoded text the way browsers do it:
// "+" is a space, percent escapes are decoded (a malformed escape stays as it
// is), and bytes that are not valid UTF-8 become U+FFFD.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavolen_lib::deep_link {

// One name or value of a form.
std::string decode_form_component(std::string_view text);

// The name/value pairs of a query in their order; empty sequences between
// '&' are skipped and a pair without '=' has an empty value.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);

}  // namespace tavolen_lib::deep_link
