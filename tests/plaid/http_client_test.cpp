#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "http/global_init.hpp"
#include "http/http_client.hpp"
#include "http/status_text.hpp"
#include "http/url.hpp"
#include "support/fakes/dropping_server.hpp"
#include "support/fakes/fake_server.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace tavolen::http {
namespace {

using testing::DroppingServer;
using testing::FakeServer;
using testing::Reply;

HttpClient client_of(const FakeServer& server) { return HttpClient::for_tests(server.transport()); }

TEST(HttpClient, PostJsonSendsBodyAndContentTypeAndReturnsStatusAndBody) {
    FakeServer server;
    server.enqueue("POST", "/x", Reply::json(201, R"({"ok":true})"));
    auto reply = client_of(server).post_json(server.base_url() + "/x", R"({"a":1})");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, R"({"ok":true})");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(seen[0].has_header("Authorization"));
    EXPECT_FALSE(seen[0].has_header("Expect"));
}

TEST(HttpClient, PostEmptySendsNoBodyAndNoContentType) {
    FakeServer server;
    server.enqueue("POST", "/claim", Reply::text(200, "ok"));
    auto reply = client_of(server).post_empty(server.base_url() + "/claim");
    ASSERT_TRUE(reply) << reply.error().message;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].has_header("Content-Type"));
    EXPECT_EQ(seen[0].header("Content-Length"), "0");
}

TEST(HttpClient, UserinfoTravelsAsBasicCredentialsPercentDecoded) {
    FakeServer server;
    server.enqueue("GET", "/bridge/accounts", Reply::json(200, "{}"));
    auto url = "http://us%40er:p%3Ass%20w@127.0.0.1:" + std::to_string(server.port()) + "/bridge/accounts";
    auto reply = client_of(server).get(url);
    ASSERT_TRUE(reply) << reply.error().message;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Basic " + testing::base64_encode("us@er:p:ss w"));
    EXPECT_EQ(seen[0].target, "/bridge/accounts");
}

TEST(HttpClient, RedirectsAreNotFollowed) {
    FakeServer server;
    Reply redirect = Reply::text(302, "");
    redirect.headers.emplace_back("Location", server.base_url() + "/elsewhere");
    server.enqueue("GET", "/start", redirect);
    auto reply = client_of(server).get(server.base_url() + "/start");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, RedirectsAreFollowedWhenARequestAsks) {
    FakeServer server;
    Reply redirect = Reply::text(302, "");
    redirect.headers.emplace_back("Location", server.base_url() + "/elsewhere");
    server.enqueue("GET", "/start", redirect);
    server.enqueue("GET", "/elsewhere", Reply::text(200, "arrived"));
    RequestOptions follow;
    follow.max_redirects = 5;
    auto reply = client_of(server).get(server.base_url() + "/start", follow);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "arrived");

    // Never onto another scheme than the client's own.
    Reply to_file = Reply::text(302, "");
    to_file.headers.emplace_back("Location", "file:///etc/passwd");
    server.enqueue("GET", "/start", to_file);
    auto refused = client_of(server).get(server.base_url() + "/start", follow);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("Protocol"), std::string::npos) << refused.error().message;
}

// libcurl resends a request whose reused connection died without a reply. A
// request that acts once goes on a fresh connection, so the lost reply is a
// transport failure and the peer sees it once.
TEST(HttpClient, ARequestThatActsOnceIsNeverSentTwice) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh connection" : "reused connection");
        DroppingServer server({"/once"});
        const auto client = HttpClient::for_tests(server.transport());
        ASSERT_TRUE(client.get(server.base_url() + "/warm"));  // leaves a kept-alive connection
        RequestOptions options;
        options.fresh_connection = fresh;
        auto reply = client.post_json(server.base_url() + "/once", R"({"token":"one-time"})", options);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpError::Kind::Transport) << reply.error().message;
        const auto sent = server.requests_to("/once");
        EXPECT_EQ(sent.size(), fresh ? 1u : 2u);
        // The reused connection is the warm one; a fresh one never is.
        EXPECT_EQ(sent.at(0).remote_port == server.requests_to("/warm").at(0).remote_port, !fresh);
    }
}

TEST(HttpClient, AFreshConnectionIsNotKeptForLaterRequests) {
    DroppingServer server({});
    const auto client = HttpClient::for_tests(server.transport());
    RequestOptions fresh;
    fresh.fresh_connection = true;
    ASSERT_TRUE(client.get(server.base_url() + "/a"));
    ASSERT_TRUE(client.get(server.base_url() + "/once", fresh));
    ASSERT_TRUE(client.get(server.base_url() + "/b"));
    ASSERT_TRUE(client.get(server.base_url() + "/c"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[1].remote_port, seen[0].remote_port);
    EXPECT_NE(seen[2].remote_port, seen[1].remote_port);
    EXPECT_EQ(seen[2].remote_port, seen[0].remote_port);  // the pooled connection serves on
    EXPECT_EQ(seen[3].remote_port, seen[0].remote_port);
}

TEST(HttpClient, UrlsRefusedBeforeAnyRequest) {
    FakeServer server;
    const HttpClient production;
    const HttpClient test = client_of(server);
    struct Case {
        const HttpClient* client;
        std::string url;
    };
    const Case cases[] = {
        {&production, server.base_url() + "/x"},  // plain http, even to loopback
        {&production, "file:///etc/passwd"},
        {&test, "file:///etc/passwd"},
        {&test, "ftp://127.0.0.1/x"},
        {&test, "gopher://127.0.0.1/x"},
        {&test, "http://example.invalid/x"},  // plain http off loopback
        {&test, "not a url"},
        {&test, ""},
        {&test, std::string("http://127.0.0.1:1/\0x", 21)},
    };
    for (const auto& c : cases) {
        auto reply = c.client->get(c.url);
        ASSERT_FALSE(reply) << c.url;
        EXPECT_EQ(reply.error().kind, HttpError::Kind::Refused) << c.url << ": " << reply.error().message;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, BodiesAboveTheCapFail) {
    FakeServer server;
    server.enqueue("GET", "/big", Reply::text(200, std::string(4096, 'x')));
    server.enqueue("GET", "/small", Reply::text(200, std::string(1024, 'x')));
    auto transport = server.transport();
    transport.max_body_bytes = 1024;
    auto client = HttpClient::for_tests(transport);
    auto big = client.get(server.base_url() + "/big");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, HttpError::Kind::Body);
    EXPECT_EQ(big.error().status, 200);
    auto small = client.get(server.base_url() + "/small");
    ASSERT_TRUE(small) << small.error().message;
    EXPECT_EQ(small->body.size(), 1024u);
}

TEST(HttpClient, ARequestMayLowerTheCapButNotRaiseIt) {
    FakeServer server;
    server.set_fallback([](const auto&) { return Reply::text(200, std::string(2048, 'x')); });
    auto transport = server.transport();
    transport.max_body_bytes = 4096;
    auto client = HttpClient::for_tests(transport);
    RequestOptions lower;
    lower.max_body_bytes = 1024;
    auto capped = client.get(server.base_url() + "/x", lower);
    ASSERT_FALSE(capped);
    EXPECT_TRUE(capped.error().too_large);
    EXPECT_EQ(capped.error().message, "response body exceeds 1024 bytes");
    RequestOptions higher;
    higher.max_body_bytes = 1u << 30;
    EXPECT_TRUE(client.get(server.base_url() + "/x", higher));
    transport.max_body_bytes = 1024;
    auto small = HttpClient::for_tests(transport).get(server.base_url() + "/x", higher);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().message, "response body exceeds 1024 bytes");
}

TEST(HttpClient, NetworkFailuresAreTransportErrors) {
    FakeServer server;
    server.enqueue("GET", "/hang", Reply::hang());
    server.enqueue("GET", "/stall", Reply::stall_body());
    auto transport = server.transport();
    transport.low_speed_time = std::chrono::seconds(1);
    auto client = HttpClient::for_tests(transport);

    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x",
        server.base_url() + "/hang",
        server.base_url() + "/stall",
    };
    for (const auto& url : urls) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = client.get(url);
        ASSERT_FALSE(reply) << url;
        EXPECT_EQ(reply.error().kind, HttpError::Kind::Transport) << url << ": " << reply.error().message;
        EXPECT_FALSE(reply.error().message.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << url;
    }
}

TEST(HttpClient, NoRequestOutlastsTheWholeRequestBound) {
    FakeServer server;
    server.enqueue("GET", "/trickle", Reply::trickle_body());
    server.enqueue("POST", "/trickle", Reply::trickle_body());
    server.enqueue("GET", "/hang", Reply::hang());
    server.enqueue("GET", "/stall", Reply::stall_body());
    auto transport = server.transport();
    transport.total_timeout = std::chrono::milliseconds(1500);
    auto client = HttpClient::for_tests(transport);
    transport.total_timeout = std::chrono::seconds(30);
    transport.low_speed_time = std::chrono::seconds(1);
    auto quick_to_give_up = HttpClient::for_tests(transport);

    struct Case {
        const char* name;
        Result<Response, HttpError> reply;
        bool whole_bound;  // ended by the bound on the whole request, not by another time-out
    };
    Case cases[] = {
        {"a trickling body", client.get(server.base_url() + "/trickle"), true},
        {"a trickling body after a POST", client.post_json(server.base_url() + "/trickle", "{}"), true},
        {"no status at all", client.get(server.base_url() + "/hang"), true},
        {"a stall cut off by the low-speed limit first", quick_to_give_up.get(server.base_url() + "/stall"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.reply);
        EXPECT_EQ(c.reply.error().kind, HttpError::Kind::Transport) << c.reply.error().message;
        EXPECT_EQ(c.reply.error().message == "request timed out after 1500 ms", c.whole_bound)
            << c.reply.error().message;
    }
    // The shipped bound.
    EXPECT_EQ(Transport{}.total_timeout, std::chrono::seconds(120));
}

TEST(HttpClient, ARequestIsNotSentWithoutAnOptionLibcurlRefuses) {
    FakeServer server;
    server.set_fallback([](const auto&) { return Reply::json(200, "{}"); });
    // Values libcurl refuses to take (a negative time or size): the request
    // must not go out with libcurl's default in their place, which is no
    // stall time-out and no size cap.
    struct Case {
        const char* option;
        void (*spoil)(Transport&);
    };
    const Case cases[] = {
        {"CURLOPT_LOW_SPEED_TIME", [](Transport& t) { t.low_speed_time = std::chrono::seconds(-1); }},
        {"CURLOPT_MAXFILESIZE_LARGE", [](Transport& t) { t.max_body_bytes = SIZE_MAX; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto transport = server.transport();
        c.spoil(transport);
        const auto client = HttpClient::for_tests(transport);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the second on the handle the first gave back
            auto reply = client.post_json(server.base_url() + "/x", "{}");
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind, HttpError::Kind::Transport);
            EXPECT_EQ(reply.error().message, std::string("request not sent: libcurl refused ") + c.option +
                                                 " (A libcurl function was given a bad argument)");
        }
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(client_of(server).get(server.base_url() + "/x"));
}

TEST(HttpClient, LibcurlIsSetUpAndNewEnoughForEveryOption) {
    // The tests' main sets it up as the programs' start-up does.
    const auto& ready = library_ready();
    EXPECT_TRUE(ready) << ready.error();
    EXPECT_TRUE(check_version(0x075500, "7.85.0"));
    EXPECT_TRUE(check_version(0x080b01, "8.11.1"));
    auto old = check_version(0x075400, "7.84.0");
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error(), "libcurl 7.84.0 is too old for this program's requests: 7.85.0 or newer is needed");
}

TEST(HttpClient, HttpsWithTheTrustedTestCa) {
    FakeServer server(FakeServer::Scheme::Https);
    server.enqueue("GET", "/x", Reply::json(200, "{}"));
    auto reply = client_of(server).get(server.base_url() + "/x");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
}

TEST(HttpClient, UntrustedCertificatesAreRefused) {
    const auto other = testing::TestPki::generate();
    FakeServer server(FakeServer::Scheme::Https, &other);
    // Trusts the shared test CA, not the one that signed this server's certificate.
    const auto test_client = HttpClient::for_tests(FakeServer(FakeServer::Scheme::Https).transport());
    const HttpClient production;  // the system trust store knows neither
    for (const HttpClient* client : {&test_client, &production}) {
        auto reply = client->get(server.base_url() + "/x");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind, HttpError::Kind::Transport);
        EXPECT_NE(reply.error().message.find("certificate"), std::string::npos) << reply.error().message;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, CopiesShareOnePooledConnection) {
    FakeServer server;
    auto first = client_of(server);
    auto copy = first;
    // The fake closes a connection after five requests.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(first.get(server.base_url() + "/a"));
        ASSERT_TRUE(copy.get(server.base_url() + "/b"));
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& r : seen) EXPECT_EQ(r.remote_port, seen[0].remote_port);
}

TEST(HttpClient, CopiesAreSafeToUseFromManyThreads) {
    FakeServer server(FakeServer::Scheme::Https);
    const auto client = client_of(server);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, copy = client] {
            for (int i = 0; i < 5; ++i)
                if (auto r = copy.post_json(server.base_url() + "/p", "{}"); r && r->status == 404) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 40);
    // Connections are kept and reused between the threads' requests, each by one at a time.
    std::set<int> ports;
    for (const auto& r : server.requests()) ports.insert(r.remote_port);
    EXPECT_LT(ports.size(), 40u);
}

TEST(StatusText, StandardPhrasesAndUnknownCodes) {
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(Url, PartsAndLoopback) {
    auto url = Url::parse("https://u%3A1:p%40w@Bridge.Example:8443/simplefin/x?q=1");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "u:1");
    EXPECT_EQ(url->password(), "p@w");
    EXPECT_EQ(url->without_userinfo(), "https://Bridge.Example:8443/simplefin/x?q=1");
    EXPECT_EQ(url->scheme_and_host(), "https://Bridge.Example");
    EXPECT_FALSE(url->host_is_loopback());
    for (const char* loop : {"http://127.0.0.1/", "http://localhost:9/", "http://[::1]:8/", "http://127.1.2.3/"}) {
        auto u = Url::parse(loop);
        ASSERT_TRUE(u) << loop;
        EXPECT_TRUE(u->host_is_loopback()) << loop;
    }
    auto bad = Url::parse("https://user:secretpw@[bad/x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().find("secretpw"), std::string::npos);
}

}  // namespace
}  // namespace tavolen::http
