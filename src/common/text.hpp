#pragma once
// Small operations on text that several readers share.

#include <string_view>

namespace tavolen {

// `text` without the white space of the C locale (space, \t, \n, \v, \f, \r)
// at either end.
std::string_view trim(std::string_view text);

}  // namespace tavolen
