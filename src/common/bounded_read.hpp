#pragma once
// Reading a whole stream that someone else may have written, without letting
// its size decide how much memory the program takes.

#include <cstddef>
#include <istream>
#include <string>

namespace tavolen {

// Appends the rest of `in` to `out` when it holds at most `max_bytes`; answers
// false, having read no more than `max_bytes` + 1 of them, when it holds more.
// Read errors are left in the stream's state.
bool read_at_most(std::istream& in, std::size_t max_bytes, std::string& out);

}  // namespace tavolen
