/*
 * Reads a stream into a string in chunks of 64 KiB and stops as soon as more than the limit has
 * arrived.
 */
#include "common/bounded_read.hpp"

#include <array>

namespace tavolen {

bool read_at_most(std::istream& in, std::size_t max_bytes, std::string& out) {
    std::array<char, 64 * 1024> chunk;
    std::size_t total = 0;
    while (in) {
        const std::size_t room = max_bytes + 1 - total;  // one byte more shows that there is more
        in.read(chunk.data(), static_cast<std::streamsize>(room < chunk.size() ? room : chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        // The chunk that crosses the limit is never appended, but earlier chunks stay in `out`
        // when this answers false.
        if (total > max_bytes) return false;
        out.append(chunk.data(), got);
    }
    return true;
}

}  // namespace tavolen
