#pragma once
// The one place that strips secrets from text bound for logs and errors.

#include <string>
#include <string_view>

namespace tavolen::log {

// A URL without its userinfo, query and fragment: "https://u:p@h/x?q#f" -> "https://h/x".
// Text that is not a URL with a scheme is replaced by "<redacted>".
std::string redact_url(std::string_view url);

// Shows only that a secret exists: "<redacted N chars>".
std::string redact_secret(std::string_view secret);

}  // namespace tavolen::log
