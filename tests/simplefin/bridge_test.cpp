#include <gtest/gtest.h>

#include "log/log.hpp"
#include "simplefin/bridge.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace tavolen::simplefin {
namespace {

using testing::FakeServer;
using testing::FakeSimplefin;
using testing::Reply;

std::string error_of(const AppResult<std::string>& r) { return r ? std::string() : r.error().display(); }
std::string error_of(const AppResult<SimplefinAccountSet>& r) { return r ? std::string() : r.error().display(); }

TEST(Bridge, ClaimOnceThenFetchWithBasicCredentials) {
    FakeSimplefin bridge(FakeServer::Scheme::Https);
    bridge.set_accounts_body(
        R"({"errors":[],"accounts":[{"org":{"name":"Broker"},"id":"A1","name":"IRA","currency":"USD","balance":"10.5"}]})");
    log::Capture capture;

    auto access = claim_access_url(bridge.http(), bridge.setup_token() + "\n");
    ASSERT_TRUE(access) << access.error().display();
    EXPECT_EQ(*access, bridge.access_url());
    auto set = fetch_accounts(bridge.http(), *access);
    ASSERT_TRUE(set) << set.error().display();
    ASSERT_EQ(set->accounts.size(), 1u);
    EXPECT_EQ(set->accounts[0].id, "A1");

    auto claims = bridge.server().requests_to(FakeSimplefin::kClaimPath);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].method, "POST");
    EXPECT_EQ(claims[0].body, "");
    EXPECT_FALSE(claims[0].has_header("Authorization"));
    auto gets = bridge.server().requests_to(FakeSimplefin::kAccountsPath);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].method, "GET");
    EXPECT_EQ(gets[0].target, FakeSimplefin::kAccountsPath);  // no query, no userinfo
    EXPECT_EQ(gets[0].header("Authorization"), bridge.expected_authorization());

    auto claim_line = capture.find("Claiming SimpleFIN access URL (one-time)");
    ASSERT_EQ(claim_line.size(), 1u);
    EXPECT_EQ(*claim_line[0].field("claim_url"), "https://127.0.0.1");
    auto fetch_line = capture.find("Fetching SimpleFIN accounts");
    ASSERT_EQ(fetch_line.size(), 1u);
    EXPECT_EQ(*fetch_line[0].field("url"),
              "https://127.0.0.1:" + std::to_string(bridge.server().port()) + "/bridge/accounts");

    // The bridge hands the access URL out once.
    EXPECT_EQ(error_of(claim_access_url(bridge.http(), bridge.setup_token())),
              "Internal error: SimpleFIN: setup token rejected (403). The token may have already been claimed or "
              "expired. If you did not claim it yourself, the token may have been compromised: disable it at your "
              "SimpleFIN bridge before you generate a new one. Generate a new token at "
              "https://bridge.simplefin.org/simplefin/create");
}

TEST(Bridge, AccountsUrlHasOneSlashBeforeAccounts) {
    EXPECT_EQ(accounts_url("https://u:p@h/simplefin"), "https://u:p@h/simplefin/accounts");
    EXPECT_EQ(accounts_url("https://u:p@h/simplefin/"), "https://u:p@h/simplefin/accounts");
    EXPECT_EQ(accounts_url("https://u:p@h/simplefin//"), "https://u:p@h/simplefin/accounts");
}

TEST(Bridge, ClaimErrorTable) {
    FakeServer server;
    const std::string claim = server.base_url() + "/claim/x";
    const std::string token = testing::base64_encode(claim);
    struct Case {
        const char* what;
        std::optional<Reply> reply;
        std::string token;
        std::string expected;  // the whole display text, or its start when it ends with "..."
    };
    const Case cases[] = {
        {"status 500", Reply::text(500, "oops"), token,
         "Internal error: SimpleFIN claim failed with status 500 Internal Server Error"},
        {"status without a phrase", Reply::text(599, ""), token,
         "Internal error: SimpleFIN claim failed with status 599 <unknown status code>"},
        {"status 301 is not followed", Reply::text(301, ""), token,
         "Internal error: SimpleFIN claim failed with status 301 Moved Permanently"},
        {"empty access URL", Reply::text(200, " \r\n\t "), token,
         "Internal error: SimpleFIN: claim returned empty access URL"},
        {"token not base64", std::nullopt, "%%%", "Internal error: SimpleFIN: invalid setup token: ..."},
        {"token not UTF-8", std::nullopt, testing::base64_encode("https://h/\xff"),
         "Internal error: SimpleFIN: claim URL not UTF-8: ..."},
        {"claim URL not a URL", std::nullopt, testing::base64_encode("not a url"),
         "Internal error: SimpleFIN claim request failed: invalid URL..."},
        {"file scheme refused", std::nullopt, testing::base64_encode("file:///etc/passwd"),
         "Internal error: SimpleFIN claim request failed: URL scheme 'file' is not allowed: only https is"},
        {"plain http off loopback refused", std::nullopt, testing::base64_encode("http://bridge.example/claim/x"),
         "Internal error: SimpleFIN claim request failed: plain http is only allowed to a loopback host"},
        {"nothing listening", std::nullopt,
         testing::base64_encode("http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/claim/x"),
         "Internal error: SimpleFIN claim request failed: ..."},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        if (c.reply) server.enqueue("POST", "/claim/x", *c.reply);
        const std::string got = error_of(claim_access_url(http::HttpClient::for_tests(server.transport()), c.token));
        if (c.expected.ends_with("...")) {
            EXPECT_EQ(got.rfind(c.expected.substr(0, c.expected.size() - 3), 0), 0u) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
        if (!c.reply) {
            EXPECT_TRUE(server.requests().empty()) << c.what;
        }
    }
}

TEST(Bridge, ClaimedAccessUrlIsTrimmedAndInvalidBytesReplaced) {
    FakeServer server;
    server.enqueue("POST", "/claim/x", Reply::text(200, "  https://u:p@bridge.example/simplefin \n"));
    server.enqueue("POST", "/claim/x", Reply::text(200, "https://u:p@bridge.example/\xff"));
    auto http = http::HttpClient::for_tests(server.transport());
    const auto token = testing::base64_encode(server.base_url() + "/claim/x");
    EXPECT_EQ(claim_access_url(http, token).value_or(""), "https://u:p@bridge.example/simplefin");
    EXPECT_EQ(claim_access_url(http, token).value_or(""), "https://u:p@bridge.example/\xEF\xBF\xBD");
}

TEST(Bridge, ProductionClientRefusesPlainHttpEvenOnLoopback) {
    FakeSimplefin bridge;
    const http::HttpClient production;
    auto claimed = claim_access_url(production, bridge.setup_token());
    EXPECT_EQ(error_of(claimed),
              "Internal error: SimpleFIN claim request failed: URL scheme 'http' is not allowed: only https is");
    auto fetched = fetch_accounts(production, bridge.access_url());
    EXPECT_EQ(error_of(fetched).rfind("Internal error: SimpleFIN accounts request failed: ", 0), 0u);
    EXPECT_TRUE(bridge.server().requests().empty());
}

TEST(Bridge, AccountsErrorTable) {
    FakeSimplefin bridge;
    const std::string access = bridge.access_url();
    struct Case {
        const char* what;
        std::optional<Reply> reply;
        std::string access_url;
        std::string expected;
    };
    const Case cases[] = {
        {"access denied", Reply::text(403, "Forbidden"), access,
         "Internal error: SimpleFIN: access denied (403). The user may have revoked access."},
        {"other status", Reply::text(404, "nope"), access,
         "Internal error: SimpleFIN /accounts failed with status 404 Not Found"},
        {"server error", Reply::text(502, "<html>"), access,
         "Internal error: SimpleFIN /accounts failed with status 502 Bad Gateway"},
        {"not JSON", Reply::json(200, "<html>"), access,
         "Internal error: SimpleFIN: failed to parse accounts response: invalid JSON at byte 0"},
        {"errors missing", Reply::json(200, R"({"accounts":[]})"), access,
         "Internal error: SimpleFIN: failed to parse accounts response: struct SimplefinAccountSet: missing field "
         "`errors`"},
        {"balance not a text",
         Reply::json(200, R"({"errors":[],"accounts":[{"org":{},"id":"a","name":"n","currency":"USD","balance":5}]})"),
         access, "Internal error: SimpleFIN: failed to parse accounts response: ..."},
        {"file scheme", std::nullopt, "file://user:pw@/etc", "Internal error: SimpleFIN accounts request failed: ..."},
        {"not a URL", std::nullopt, "::", "Internal error: SimpleFIN accounts request failed: invalid URL..."},
    };
    auto http = bridge.http();
    for (const auto& c : cases) {
        bridge.server().clear_requests();
        if (c.reply) bridge.server().enqueue("GET", FakeSimplefin::kAccountsPath, *c.reply);
        const std::string got = error_of(fetch_accounts(http, c.access_url));
        if (c.expected.ends_with("...")) {
            EXPECT_EQ(got.rfind(c.expected.substr(0, c.expected.size() - 3), 0), 0u) << c.what << ": " << got;
        } else {
            EXPECT_EQ(got, c.expected) << c.what;
        }
        if (!c.reply) {
            EXPECT_TRUE(bridge.server().requests().empty()) << c.what;
        }
    }
}

TEST(Bridge, StalledBridgeIsANetworkFailure) {
    FakeSimplefin bridge;
    bridge.server().enqueue("GET", FakeSimplefin::kAccountsPath, Reply::stall_body());
    auto transport = bridge.server().transport();
    transport.low_speed_time = std::chrono::seconds(1);
    auto got = error_of(fetch_accounts(http::HttpClient::for_tests(transport), bridge.access_url()));
    EXPECT_EQ(got.rfind("Internal error: SimpleFIN accounts request failed: ", 0), 0u) << got;
}

TEST(Bridge, UntrustedBridgeCertificateIsRefused) {
    const auto other = testing::TestPki::generate();
    FakeServer server(FakeServer::Scheme::Https, &other);
    auto token = testing::base64_encode(server.base_url() + "/claim/x");
    auto got = error_of(
        claim_access_url(http::HttpClient::for_tests(FakeServer(FakeServer::Scheme::Https).transport()), token));
    EXPECT_EQ(got.rfind("Internal error: SimpleFIN claim request failed: ", 0), 0u) << got;
    EXPECT_NE(got.find("certificate"), std::string::npos) << got;
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tavolen::simplefin
