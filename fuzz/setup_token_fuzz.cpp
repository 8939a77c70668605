// The setup-token decoding (base64, UTF-8, trimming) over arbitrary bytes.
// Whatever decodes must encode back to the same canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "common/utf8.hpp"
#include "simplefin/setup_token.hpp"

using namespace tavolen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)simplefin::claim_url_from_token(text);
    (void)utf8_lossy(text);
    if (auto decoded = simplefin::decode_base64(text)) {
        const auto variant = sodium_base64_VARIANT_ORIGINAL;
        std::vector<char> again(sodium_base64_encoded_len(decoded->size(), variant));
        sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(decoded->data()),
                          decoded->size(), variant);
        if (std::string_view(again.data()) != text) std::abort();
    }
    return 0;
}
