#pragma once
// The machine's load, printed beside every figure: on a shared machine a
// figure means little without it.

#include <string>

namespace tavolen::bench {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string load_average();

}  // namespace tavolen::bench
