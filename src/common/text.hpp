#pragma once
// Small operations on text that several readers share.

#include <optional>
#include <string>
#include <string_view>

namespace tavolen {

// `text` without the white space of the C locale (space, \t, \n, \v, \f, \r)
// at either end.
std::string_view trim(std::string_view text);

// A name to show, or none when it is missing, empty or only white space:
// banks send "" where they have no name, and that must fall back to the
// caller's default just as a missing name does. A name with text keeps its
// spaces.
std::optional<std::string> shown_name(std::optional<std::string> name);

}  // namespace tavolen
