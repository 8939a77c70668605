#pragma once
// The digests of a setup token that earlier builds stored (token records and
// the token of a stored access URL), before token_digest's SHA-256: BLAKE2b
// of 32 bytes (the first token records), then SHA-384. All are hex text of
// the token with the white space at its ends removed.

#include <string_view>

namespace tavolen::simplefin {

// Whether `digest` is the token's digest, today's or one an earlier build wrote.
bool is_digest_of(std::string_view digest, std::string_view setup_token);

}  // namespace tavolen::simplefin
