#pragma once
// A file's bytes as a string, and back: for the tests that look at what a
// program left on disk, or plant what it should find there.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavolen::testing {

// "" when the file cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tavolen::testing
