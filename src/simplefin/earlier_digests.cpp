/*
 * Decides whether a stored digest belongs to a setup token. It tries the current token_digest
 * first, then the two earlier hash schemes of the trimmed token. Each scheme's digest is compared
 * as hex text.
 */
#include "simplefin/earlier_digests.hpp"

#include <sodium.h>

#include <string>

#include "common/text.hpp"
#include "db/migration.hpp"
#include "simplefin/setup_token.hpp"

namespace tavolen::simplefin {
namespace {

// sodium_bin2hex writes a terminating NUL, so the buffer has one extra byte, which is popped
// afterwards.
std::string hex_of(const unsigned char* bytes, std::size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

std::string blake2b_digest(std::string_view token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return hex_of(hash, sizeof hash);
}

std::string sha384_digest(std::string_view token) {
    const db::Blob hash = db::sha384(token);
    return hex_of(hash.data(), hash.size());
}

}  // namespace

bool is_digest_of(std::string_view digest, std::string_view setup_token) {
    if (digest == token_digest(setup_token)) return true;
    // libsodium is initialised only when the current digest does not match; if initialisation
    // fails, the result is no match.
    if (sodium_init() < 0) return false;
    // The earlier digests were taken of the trimmed token.
    const std::string_view token = trim(setup_token);
    return digest == blake2b_digest(token) || digest == sha384_digest(token);
}

}  // namespace tavolen::simplefin
