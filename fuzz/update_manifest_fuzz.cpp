// The update manifest reader over arbitrary bytes; an offer's version writes
// back to text that reads as the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/updater/manifest.hpp"

using namespace tavolen_lib::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto offer = parse_manifest(body);
    if (!offer) {
        if (offer.error().rfind("invalid update manifest: ", 0) != 0) std::abort();
        return 0;
    }
    auto again = Version::parse(offer->version.to_string());
    if (!again || compare(*again, offer->version) != 0) std::abort();
    const Version current{0, 2, 11, {}};
    if (compare(offer->version, current) != -compare(current, offer->version)) std::abort();
    return 0;
}
