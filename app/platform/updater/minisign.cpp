/*
 * Parses minisign public keys and verifies minisign signature files with libsodium. A key is read
 * from a .pub file, its base64 form or a bare key line, then split into an 8-byte key id and a
 * 32-byte Ed25519 key. verify reads the four lines of a .minisig and checks the algorithm and key
 * id. It then verifies the Ed25519 signature over the message or its BLAKE2b digest, and finally
 * the global signature over the signature plus the trusted comment. Both parse and verify accept
 * the file as text or as base64, through file_text.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <optional>
#include <vector>

#include "common/text.hpp"

namespace tavolen_lib::updater {
namespace {

using tavolen::trim;

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init runs once per process through the static's thread-safe initialisation, and later
// calls return the stored result.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The buffer is an upper bound on the decoded size: 3 bytes per 4 characters plus slack. No
// characters are ignored and end must reach the end of the text, so whitespace or trailing
// characters make decoding fail.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Splits on '\n' and drops one trailing '\r' per line. A final newline adds no empty line, so
// "a\nb\n" gives two lines, while an empty line in the middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text = text.substr(nl + 1);
    }
    return lines;
}

// A minisign file given as its text or as that text in base64.
std::optional<std::string> file_text(std::string_view text) {
    text = trim(text);
    // The prefix is compared after trimming, so leading whitespace does not hide it. Anything else
    // is tried as base64 of the whole file.
    if (text.substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) return std::string(text);
    auto decoded = base64_decode(text);
    if (!decoded) return std::nullopt;
    std::string decoded_text(decoded->begin(), decoded->end());
    if (decoded_text.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) return std::nullopt;
    return decoded_text;
}

}  // namespace

tavolen::Result<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view text) {
    if (!sodium_ready()) return tavolen::fail(std::string("libsodium could not be initialised"));
    // This is the default for a bare key line: file_text fails on such a line because its decoded
    // bytes do not start with the untrusted comment prefix.
    std::string key_line(trim(text));
    if (auto file = file_text(text)) {
        auto lines = lines_of(*file);
        if (lines.size() < 2) return tavolen::fail(std::string("invalid minisign public key: no key line"));
        key_line = std::string(trim(lines[1]));
    }
    auto raw = base64_decode(key_line);
    // 42 bytes: 2 algorithm bytes, 8 key id bytes and 32 key bytes, which the copies below slice
    // apart.
    if (!raw || raw->size() != 42) return tavolen::fail(std::string("invalid minisign public key"));
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return tavolen::fail(std::string("unsupported minisign public key algorithm"));
    }
    MinisignPublicKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id_.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key_.begin());
    return key;
}

std::string MinisignPublicKey::key_id_hex() const {
    // minisign prints the id as a little-endian 64-bit number, without leading zeros.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Walks the id bytes from last to first so the hex reads as a little-endian number. For
    // example, id bytes 2A 00 00 00 00 00 00 00 give "000000000000002A", trimmed to "2A".
    for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) {
        out.push_back(kHex[*it >> 4]);
        out.push_back(kHex[*it & 0xF]);
    }
    auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

tavolen::Result<void, std::string> MinisignPublicKey::verify(std::span<const unsigned char> message,
                                                             std::string_view signature_text) const {
    auto file = file_text(signature_text);
    if (!file) return tavolen::fail(std::string("invalid signature: not a minisign signature"));
    auto lines = lines_of(*file);
    // The lines are, in order: untrusted comment, signature, trusted comment, global signature.
    // The trusted prefix includes its trailing space.
    if (lines.size() < 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
        return tavolen::fail(std::string("invalid signature: incomplete minisign signature"));
    }
    auto signature = base64_decode(trim(lines[1]));
    // 74 bytes: 2 algorithm bytes, 8 key id bytes and a 64-byte Ed25519 signature starting at
    // offset 10.
    if (!signature || signature->size() != 74)
        return tavolen::fail(std::string("invalid signature: malformed signature line"));
    const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
    const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
    if (!prehashed && !legacy) return tavolen::fail(std::string("invalid signature: unsupported signature algorithm"));
    // The key id is compared before any cryptographic check, so a file signed with another key
    // reports the mismatch rather than a bad signature.
    if (!std::equal(key_id_.begin(), key_id_.end(), signature->begin() + 2)) {
        return tavolen::fail("invalid signature: made with another key than " + key_id_hex());
    }
    const unsigned char* sig = signature->data() + 10;

    bool valid = false;
    if (prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        // Unkeyed BLAKE2b at its maximum output length of 64 bytes, the digest that the "ED" form
        // signs.
        crypto_generichash(digest, sizeof digest, message.data(), message.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(sig, digest, sizeof digest, key_.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(sig, message.data(), message.size(), key_.data()) == 0;
    }
    if (!valid) return tavolen::fail(std::string("invalid signature: the package does not match its signature"));

    // The trusted comment is signed together with the signature itself.
    std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
    auto global = base64_decode(trim(lines[3]));
    if (!global || global->size() != crypto_sign_BYTES) {
        return tavolen::fail(std::string("invalid signature: malformed trusted comment signature"));
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment text
    // without its prefix, so neither can be swapped without this check failing.
    std::vector<unsigned char> signed_comment(sig, sig + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key_.data()) != 0) {
        return tavolen::fail(std::string("invalid signature: the trusted comment does not match"));
    }
    return {};
}

}  // namespace tavolen_lib::updater
