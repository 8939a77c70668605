#include "support/fakes/fake_simplefin.hpp"

#include <openssl/sha.h>
#include <sodium.h>

#include <vector>

namespace tavolen::testing {

std::string base64_encode(std::string_view bytes) {
    const auto variant = sodium_base64_VARIANT_ORIGINAL;
    std::vector<char> out(sodium_base64_encoded_len(bytes.size(), variant));
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    return std::string(out.data());
}

namespace {

std::string hex_of(const unsigned char* bytes, std::size_t size) {
    std::vector<char> hex(size * 2 + 1);
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    return std::string(hex.data());
}

}  // namespace

std::string blake2b_token_digest(std::string_view setup_token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(setup_token.data()),
                       setup_token.size(), nullptr, 0);
    return hex_of(hash, sizeof hash);
}

std::string sha384_token_digest(std::string_view setup_token) {
    unsigned char hash[SHA384_DIGEST_LENGTH];
    SHA384(reinterpret_cast<const unsigned char*>(setup_token.data()), setup_token.size(), hash);
    return hex_of(hash, sizeof hash);
}

FakeSimplefin::FakeSimplefin(FakeServer::Scheme scheme, std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)), accounts_body_(R"({"errors":[],"accounts":[]})"),
      server_(scheme) {
    server_.set_fallback([this](const RecordedRequest& r) {
        std::lock_guard lock(mu_);
        if (r.method == "POST" && r.path == kClaimPath) {
            if (claims_++ > 0) return Reply::text(403, "Forbidden");
            return Reply::text(200, access_url());
        }
        if (r.method == "GET" && r.path == kAccountsPath) {
            if (r.header("Authorization") != expected_authorization()) return Reply::text(403, "Forbidden");
            return Reply::json(200, accounts_body_);
        }
        return Reply::text(404, "Not Found");
    });
}

std::string FakeSimplefin::setup_token() const { return base64_encode(claim_url()); }

std::string FakeSimplefin::access_url() const {
    const bool tls = server_.scheme() == FakeServer::Scheme::Https;
    return std::string(tls ? "https" : "http") + "://" + user_ + ":" + password_ + "@127.0.0.1:" +
           std::to_string(server_.port()) + "/bridge";
}

std::string FakeSimplefin::expected_authorization() const { return "Basic " + base64_encode(user_ + ":" + password_); }

void FakeSimplefin::set_accounts_body(std::string body) {
    std::lock_guard lock(mu_);
    accounts_body_ = std::move(body);
}

int FakeSimplefin::claims() const {
    std::lock_guard lock(mu_);
    return claims_;
}

}  // namespace tavolen::testing
