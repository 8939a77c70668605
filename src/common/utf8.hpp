#pragma once
// UTF-8 checks for bytes that arrive from outside.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen {

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF are
// ill-formed), or none when all of `bytes` is UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// `bytes` with every ill-formed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavolen
