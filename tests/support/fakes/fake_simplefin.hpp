#pragma once
// A fake SimpleFIN bridge: a claim URL that hands out the access URL once
// (later claims get 403, as a real bridge answers), and an accounts endpoint
// behind HTTP Basic credentials.
//
//   FakeSimplefin bridge;
//   bridge.set_accounts_body(R"({"errors":[],"accounts":[...]})");
//   SimplefinClient client = SimplefinClient::with_transport(bridge.setup_token(), bridge.http());

#include <string>

#include "http/http_client.hpp"
#include "support/fakes/fake_server.hpp"

namespace tavolen::testing {

class FakeSimplefin {
public:
    explicit FakeSimplefin(FakeServer::Scheme scheme = FakeServer::Scheme::Http, std::string user = "sf-user",
                           std::string password = "sf-password");

    FakeServer& server() { return server_; }
    http::HttpClient http() const { return http::HttpClient::for_tests(server_.transport()); }

    static constexpr const char* kClaimPath = "/claim/one-time-claim-token";
    static constexpr const char* kAccountsPath = "/bridge/accounts";

    std::string claim_url() const { return server_.base_url() + kClaimPath; }
    // The base64 text of the claim URL.
    std::string setup_token() const;
    // scheme://user:password@127.0.0.1:port/bridge
    std::string access_url() const;
    // The Authorization header value the bridge accepts.
    std::string expected_authorization() const;

    // The body of every accepted accounts request (default: no errors, no accounts).
    void set_accounts_body(std::string body);
    int claims() const;

private:
    std::string user_;
    std::string password_;
    mutable std::mutex mu_;
    std::string accounts_body_;  // guarded by mu_
    int claims_ = 0;             // guarded by mu_
    // Last, so that it is destroyed first: its threads stop answering before
    // the state its handler reads goes away.
    FakeServer server_;
};

// Standard base64 (with padding) of any bytes.
std::string base64_encode(std::string_view bytes);

// The digests of a setup token that earlier builds kept in the store, as hex
// text: BLAKE2b of 32 bytes (the first token records), then SHA-384.
std::string blake2b_token_digest(std::string_view setup_token);
std::string sha384_token_digest(std::string_view setup_token);

}  // namespace tavolen::testing
