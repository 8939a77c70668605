#pragma once
// HTTP status codes as people read them: "500 Internal Server Error".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::http {

// The standard reason phrase of a status code, if it has one.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(std::uint16_t status);

}  // namespace tavolen::http
