/*
 * Reads the first three fields of /proc/loadavg and joins them with single spaces; an unreadable
 * file gives just the two spaces.
 */
#include "support/machine_load.hpp"

#include <fstream>

namespace tavolen::bench {

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace tavolen::bench
