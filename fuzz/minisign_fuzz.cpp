// The minisign readers over arbitrary bytes: the input as a public key, and as
// a signature checked with a fixed key. Text before a NUL byte is the
// signature and what follows it the signed message; without a NUL the message
// is the one the seed signatures were made over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/updater/minisign.hpp"

using tavolen_lib::updater::MinisignPublicKey;

namespace {

// A throw-away key pair made for the seeds; its secret key was not kept.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key E7EA2C6C08E6B46A\n"
    "RWRqtOYIbCzq54KXOaXmHzBAcfw1kltkDMGRf1bO/P1Cp84h8hSmm2Pb\n";
constexpr std::string_view kSeedMessage = "tavolen fuzz package";

const MinisignPublicKey& fixed_key() {
    static const MinisignPublicKey key = [] {
        auto parsed = MinisignPublicKey::parse(kPublicKey);
        if (!parsed) std::abort();
        return *parsed;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto key = MinisignPublicKey::parse(text)) {
        if (key->key_id_hex().empty()) std::abort();
    }
    const auto nul = text.find('\0');
    const std::string_view signature = text.substr(0, nul);
    const std::string_view message = nul == std::string_view::npos ? kSeedMessage : text.substr(nul + 1);
    auto verified = fixed_key().verify(
        std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()), signature);
    if (!verified && verified.error().rfind("invalid signature: ", 0) != 0) std::abort();
    return 0;
}
