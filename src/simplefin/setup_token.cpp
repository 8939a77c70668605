/*
 * Decodes a setup token from base64 into its claim URL, checks that URL's form, and hashes the
 * token so tokens can be compared. decode_base64 screens the alphabet before libsodium decodes.
 * claim_url_from_token trims the token, decodes it and requires the result to be UTF-8.
 * check_setup_token builds on that to require an https URL, or plain http to a loopback host,
 * while token_digest hashes the trimmed token on its own.
 */
#include "simplefin/setup_token.hpp"

#include <sodium.h>

#include <vector>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "http/url.hpp"

namespace tavolen::simplefin {

namespace {

bool is_base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

}  // namespace

Result<std::string, std::string> decode_base64(std::string_view text) {
    // libsodium's decoder takes some bytes above 0x7f for symbols, so the
    // alphabet is checked here first.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_base64_symbol(text[i])) return fail("invalid base64 symbol at offset " + std::to_string(i));
    if (sodium_init() < 0) return fail(std::string("base64 decoder unavailable"));
    // Every 4 symbols give at most 3 bytes, and the extra 3 cover a trailing partial group: "QUJD"
    // gets a 6-byte buffer and 3 bytes are written.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t written = 0;
    const char* end = nullptr;
    // No characters are ignored. Because an end pointer is passed, libsodium reports where it
    // stopped, which the checks below turn into an offset.
    const int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                                     sodium_base64_VARIANT_ORIGINAL);
    // Offset where parsing stopped, or 0 if no end was reported.
    const auto stopped = static_cast<std::size_t>(end ? end - text.data() : 0);
    if (rc != 0) return fail("invalid base64 length or padding (at offset " + std::to_string(stopped) + ")");
    // rc can be 0 even when parsing stopped before the end, so any unconsumed tail is reported as
    // a bad symbol at that offset.
    if (stopped != text.size()) return fail("invalid base64 symbol at offset " + std::to_string(stopped));
    return std::string(reinterpret_cast<const char*>(out.data()), written);
}

Result<std::string, std::string> claim_url_from_token(std::string_view setup_token) {
    auto decoded = decode_base64(trim(setup_token));
    if (!decoded) return fail("SimpleFIN: invalid setup token: " + decoded.error());
    // Checked before the second trim, so the reported byte offset counts from the start of the
    // decoded bytes.
    if (auto bad = first_invalid_utf8(*decoded))
        return fail("SimpleFIN: claim URL not UTF-8: invalid UTF-8 sequence at byte " + std::to_string(*bad));
    // Trimmed so that white space encoded around the URL does not reach the URL parser.
    return std::string(trim(*decoded));
}

std::string token_digest(std::string_view setup_token) {
    const std::string_view token = trim(setup_token);
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    // Room for two hex characters per byte plus the terminator that sodium_bin2hex writes.
    // pop_back drops that terminator, leaving 64 characters for the 32-byte hash.
    std::string hex(sizeof hash * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), hash, sizeof hash);
    hex.pop_back();
    return hex;
}

Result<void, std::string> check_setup_token(std::string_view setup_token) {
    const std::string claim_url = TRY(claim_url_from_token(setup_token));
    auto url = http::Url::parse(claim_url);
    if (!url) return fail("SimpleFIN: invalid setup token: the claim URL is not a URL: " + url.error());
    // https needs a non-empty host; plain http passes only when the host is loopback.
    const bool https = url->scheme() == "https" && !url->host().empty();
    const bool loopback_http = url->scheme() == "http" && url->host_is_loopback();
    if (!https && !loopback_http)
        return fail(std::string("SimpleFIN: invalid setup token: the claim URL is not an https address"));
    return {};
}

}  // namespace tavolen::simplefin
