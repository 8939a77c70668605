#pragma once
// Verification of minisign signatures (Ed25519), both the legacy form signed
// over the file itself ("Ed") and the prehashed form signed over its
// BLAKE2b-512 digest ("ED"), including the signed trusted comment.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::updater {

class MinisignPublicKey {
public:
    // Accepts the text of a minisign.pub file, that text in standard base64
    // (how the build setting carries it), or the bare key line.
    static tavolen::Result<MinisignPublicKey, std::string> parse(std::string_view text);

    // The key id as minisign prints it (upper-case hex).
    std::string key_id_hex() const;

    // Checks `signature_text` (a .minisig file, or that file in base64) over
    // exactly `message`.
    tavolen::Result<void, std::string> verify(std::span<const unsigned char> message,
                                              std::string_view signature_text) const;

private:
    std::array<unsigned char, 8> key_id_{};
    std::array<unsigned char, 32> key_{};
};

}  // namespace tavolen_lib::updater
