#pragma once
// The SimpleFIN setup token: the base64 text of a one-time claim URL.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen::simplefin {

// Standard base64 (RFC 4648 alphabet with + and /, canonical = padding, no
// other characters). The failure text names the offset, never the input.
Result<std::string, std::string> decode_base64(std::string_view text);

// Failure texts are the client's own ("SimpleFIN: invalid setup token: ...").
Result<std::string, std::string> claim_url_from_token(std::string_view setup_token);

// What set_simplefin_token accepts before it stores a token: one whose claim
// URL decodes and is an https address (plain http only to a loopback host,
// the fake bridges of the tests; the client refuses it elsewhere anyway).
// Failure texts are claim_url_from_token's, or "SimpleFIN: invalid setup
// token: " with what is wrong with the URL, never the URL itself.
Result<void, std::string> check_setup_token(std::string_view setup_token);

// A digest of the token (white space at its ends ignored) that tells tokens
// apart without keeping the token: hex text of its SHA-256 hash, from
// libsodium, which the readers that link no store have as well.
std::string token_digest(std::string_view setup_token);

}  // namespace tavolen::simplefin
