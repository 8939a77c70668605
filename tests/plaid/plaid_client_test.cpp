#include <gtest/gtest.h>

#include <functional>

#include "log/log.hpp"
#include "plaid/plaid_client.hpp"
#include "support/fakes/dropping_server.hpp"
#include "support/fakes/fake_plaid.hpp"

namespace tavolen::plaid {
namespace {

using testing::FakePlaid;
using testing::FakeServer;

TEST(PlaidClient, BaseUrlByExactEnvironmentName) {
    EXPECT_EQ(PlaidClient::base_url_for("production"), "https://production.plaid.com");
    EXPECT_EQ(PlaidClient::base_url_for("development"), "https://development.plaid.com");
    for (const char* other : {"sandbox", "", "Production", "PRODUCTION", " production", "production ", "develop"})
        EXPECT_EQ(PlaidClient::base_url_for(other), "https://sandbox.plaid.com") << '"' << other << '"';
    EXPECT_EQ(PlaidClient("id", "secret", "development").base_url(), "https://development.plaid.com");
}

// The exchange spends a one-time public token and /item/remove ends an item:
// when the reply is lost on a kept-alive connection, neither is sent again.
TEST(PlaidClient, CallsThatActOnceAreSentOnceWhenTheReplyIsLost) {
    testing::DroppingServer server({"/item/public_token/exchange", "/item/remove"}, R"({"accounts":[]})");
    const auto http = http::HttpClient::for_tests(server.transport());
    auto client = PlaidClient::with_transport(server.base_url(), "cid", "sec", http);
    auto warm = client.get_accounts("access-1");  // a connection is kept alive
    ASSERT_TRUE(warm) << warm.error().display();

    auto exchanged = client.exchange_public_token("public-once");
    ASSERT_FALSE(exchanged);
    EXPECT_EQ(exchanged.error().display().rfind("Plaid network error: ", 0), 0u) << exchanged.error().display();
    auto removed = client.remove_item("access-1");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().display().rfind("Plaid network error: ", 0), 0u) << removed.error().display();
    EXPECT_EQ(server.requests_to("/item/public_token/exchange").size(), 1u);
    EXPECT_EQ(server.requests_to("/item/remove").size(), 1u);

    // The other calls keep the pooled connection.
    ASSERT_TRUE(client.get_accounts("access-1"));
    ASSERT_TRUE(client.get_accounts("access-1"));
    auto accounts = server.requests_to("/accounts/get");
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[1].remote_port, accounts[2].remote_port);
}

TEST(PlaidClient, EveryOperationSendsItsExactBody) {
    FakePlaid plaid;
    plaid.reply_link_token("link-new");
    plaid.reply_link_token("link-update");
    plaid.reply_exchange("access-new", "item-new");
    plaid.reply_accounts(nlohmann::json::array({FakePlaid::account("acc-1", "Checking", 120.5)}));
    plaid.reply_sync_page(nlohmann::json::array({FakePlaid::transaction("t1", "acc-1", 4.5, "2026-01-02", "Coffee")}),
                          nullptr, {"t0"}, false, "cursor-2");
    plaid.reply_recurring(nullptr, nlohmann::json::array({FakePlaid::stream("s1", "acc-1", 15.0)}));
    plaid.reply_removed();
    auto client = plaid.client("cid-1", "sec-1");

    auto link = client.create_link_token("tavolen-user", std::nullopt);
    ASSERT_TRUE(link) << link.error().display();
    EXPECT_EQ(*link, "link-new");
    auto update = client.create_update_link_token("tavolen-user", "access-old", "item-old");
    ASSERT_TRUE(update) << update.error().display();
    EXPECT_EQ(*update, "link-update");
    auto exchange = client.exchange_public_token("public-1");
    ASSERT_TRUE(exchange) << exchange.error().display();
    EXPECT_EQ(exchange->access_token, "access-new");
    EXPECT_EQ(exchange->item_id, "item-new");
    EXPECT_EQ(exchange->request_id, "req-exchange");
    auto accounts = client.get_accounts("access-new");
    ASSERT_TRUE(accounts) << accounts.error().display();
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ((*accounts)[0].balances.current, 120.5);
    auto page = client.sync_transactions("access-new", "");
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->added.size(), 1u);
    EXPECT_EQ(page->next_cursor, "cursor-2");
    auto streams = client.get_recurring_transactions("access-new");
    ASSERT_TRUE(streams) << streams.error().display();
    EXPECT_EQ(streams->outflow_streams.size(), 1u);
    EXPECT_TRUE(client.remove_item("access-new"));

    const std::pair<std::string, std::string> expected[] = {
        {"/link/token/create",
         R"({"client_id":"cid-1","secret":"sec-1","user":{"client_user_id":"tavolen-user"},"client_name":"Tavolen",)"
         R"("products":["transactions"],"country_codes":["US"],"language":"en","redirect_uri":"tavolen://link-complete",)"
         R"("transactions":{"days_requested":730}})"},
        {"/link/token/create",
         R"({"client_id":"cid-1","secret":"sec-1","user":{"client_user_id":"tavolen-user"},"client_name":"Tavolen",)"
         R"("country_codes":["US"],"language":"en","redirect_uri":"tavolen://link-complete","access_token":"access-old"})"},
        {"/item/public_token/exchange", R"({"client_id":"cid-1","secret":"sec-1","public_token":"public-1"})"},
        {"/accounts/get", R"({"client_id":"cid-1","secret":"sec-1","access_token":"access-new"})"},
        {"/transactions/sync",
         R"({"client_id":"cid-1","secret":"sec-1","access_token":"access-new","cursor":"","count":100})"},
        {"/transactions/recurring/get",
         R"({"client_id":"cid-1","secret":"sec-1","access_token":"access-new","options":{"include_personal_finance_category":true}})"},
        {"/item/remove", R"({"client_id":"cid-1","secret":"sec-1","access_token":"access-new"})"},
    };
    auto seen = plaid.server().requests();
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].target, expected[i].first);
        EXPECT_EQ(seen[i].body, expected[i].second);
        EXPECT_EQ(seen[i].header("Content-Type"), "application/json");
        EXPECT_FALSE(seen[i].has_header("Authorization")) << expected[i].first;
    }
}

TEST(PlaidClient, WebhookIsSentWhenGiven) {
    FakePlaid plaid;
    plaid.reply_link_token();
    ASSERT_TRUE(plaid.client().create_link_token("u", "https://hooks.example/p"));
    auto body = plaid.server().requests().at(0).body;
    EXPECT_NE(
        body.find(R"("redirect_uri":"tavolen://link-complete","webhook":"https://hooks.example/p","transactions")"),
        std::string::npos)
        << body;
}

// Runs one operation of the client and returns its error's display text, or "" on success.
using Operation = std::function<std::string(const PlaidClient&)>;

template <typename R>
std::string outcome(const R& r) {
    return r ? std::string() : r.error().display();
}

const Operation kLinkToken = [](const PlaidClient& c) { return outcome(c.create_link_token("u", std::nullopt)); };
const Operation kAccounts = [](const PlaidClient& c) { return outcome(c.get_accounts("access")); };
const Operation kRemove = [](const PlaidClient& c) { return outcome(c.remove_item("access")); };
const Operation kSync = [](const PlaidClient& c) { return outcome(c.sync_transactions("access", "c")); };

TEST(PlaidClient, ReplyMappingTable) {
    const std::string item_login =
        R"({"error_type":"ITEM_ERROR","error_code":"ITEM_LOGIN_REQUIRED","error_message":"the login details of this item have changed","request_id":"r"})";
    struct Case {
        const char* what;
        std::string path;
        Operation op;
        int status;
        std::string body;
        std::string expected;  // "" for success
    };
    const Case cases[] = {
        {"Plaid error record", "/transactions/sync", kSync, 400, item_login,
         "Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - the login details of this item have changed"},
        {"HTML error page", "/accounts/get", kAccounts, 502, "<html><body>Bad gateway</body></html>",
         "Plaid parse error: HTTP 502 but failed to parse error body: error decoding response body"},
        {"error body without error_message", "/accounts/get", kAccounts, 400, R"({"error_code":"INVALID_INPUT"})",
         "Plaid parse error: HTTP 400 but failed to parse error body: error decoding response body"},
        {"error code not a text", "/accounts/get", kAccounts, 500, R"({"error_code":5,"error_message":"m"})",
         "Plaid parse error: HTTP 500 but failed to parse error body: error decoding response body"},
        {"empty error body", "/accounts/get", kAccounts, 503, "",
         "Plaid parse error: HTTP 503 but failed to parse error body: error decoding response body"},
        {"status 300 is a failure", "/accounts/get", kAccounts, 300, R"({"error_code":"C","error_message":"M"})",
         "Plaid API error (HTTP 300): C - M"},
        {"status 299 is a success", "/link/token/create", kLinkToken, 299, R"({"link_token":"l"})", ""},
        {"success body not JSON", "/accounts/get", kAccounts, 200, "not json",
         "Plaid parse error: error decoding response body"},
        {"success body of another shape", "/link/token/create", kLinkToken, 200, R"({"token":"l"})",
         "Plaid parse error: error decoding response body"},
        {"item removal ignores an empty success body", "/item/remove", kRemove, 200, "", ""},
        {"item removal ignores a non-JSON success body", "/item/remove", kRemove, 200, "<html>", ""},
        {"item removal still reads error bodies", "/item/remove", kRemove, 400,
         R"({"error_code":"ITEM_NOT_FOUND","error_message":"gone"})",
         "Plaid API error (HTTP 400): ITEM_NOT_FOUND - gone"},
    };
    for (const auto& c : cases) {
        FakePlaid plaid;
        plaid.reply(c.path, c.status, c.body);
        EXPECT_EQ(c.op(plaid.client()), c.expected) << c.what;
    }
}

TEST(PlaidClient, NetworkFailuresTable) {
    FakePlaid plain;
    plain.server().enqueue("POST", "/accounts/get", testing::Reply::hang());
    plain.server().enqueue("POST", "/accounts/get", testing::Reply::stall_body());
    auto transport = plain.server().transport();
    transport.low_speed_time = std::chrono::seconds(1);

    const auto other = testing::TestPki::generate();
    FakeServer untrusted(FakeServer::Scheme::Https, &other);

    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::unused_port());
    struct Case {
        const char* what;
        std::string base_url;
        http::Transport transport;
        std::string contains;
    };
    const Case cases[] = {
        {"connection refused", dead, transport, "connect"},
        {"no reply status", plain.server().base_url(), transport, "too slow"},
        {"body stalls", plain.server().base_url(), transport, "too slow"},
        {"untrusted certificate", untrusted.base_url(), plain.server().transport(), "certificate"},
        {"plain http in production", plain.server().base_url(), http::Transport{}, "https"},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        auto client = PlaidClient::with_transport(c.base_url, "id", "secret", http::HttpClient::for_tests(c.transport));
        auto r = client.get_accounts("access");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), PlaidError::Kind::Network) << c.what;
        EXPECT_EQ(r.error().display().rfind("Plaid network error: ", 0), 0u) << r.error().display();
        EXPECT_NE(r.error().display().find(c.contains), std::string::npos) << c.what << ": " << r.error().display();
        EXPECT_TRUE(capture.find("Plaid API call failed").empty()) << c.what;
    }
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST(PlaidClient, OversizedSuccessBodyIsAParseError) {
    FakePlaid plaid;
    plaid.reply("/accounts/get", 200, R"({"accounts":[],"pad":")" + std::string(4096, 'x') + "\"}");
    auto transport = plaid.server().transport();
    transport.max_body_bytes = 1024;
    auto client =
        PlaidClient::with_transport(plaid.server().base_url(), "id", "s", http::HttpClient::for_tests(transport));
    auto r = client.get_accounts("a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), PlaidError::Kind::Parse);
}

TEST(PlaidClient, ParseErrorKeepsTheReaderDetailOutOfTheText) {
    FakePlaid plaid;
    plaid.reply("/transactions/sync", 200, R"({"added":[],"modified":[],"removed":[],"next_cursor":"c"})");
    auto r = plaid.client().sync_transactions("a", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Plaid parse error: error decoding response body");
    EXPECT_NE(r.error().cause().find("struct TransactionsSyncResponse"), std::string::npos) << r.error().cause();
    EXPECT_NE(r.error().cause().find("has_more"), std::string::npos);
}

TEST(PlaidClient, ErrorBecomesThePlaidCaseOfAppError) {
    AppError e = PlaidError::api(400, "ITEM_LOGIN_REQUIRED", "login again").to_app_error();
    EXPECT_EQ(e.kind(), AppError::Kind::Plaid);
    EXPECT_EQ(e.display(), "Plaid API error: Plaid API error (HTTP 400): ITEM_LOGIN_REQUIRED - login again");
    EXPECT_NE(e.display().find("ITEM_LOGIN_REQUIRED"), std::string::npos);
    EXPECT_EQ(PlaidError::network("Couldn't connect to server").to_app_error().display(),
              "Plaid API error: Plaid network error: Couldn't connect to server");
    EXPECT_EQ(PlaidError::parse("x").display(), "Plaid parse error: x");
}

std::vector<std::pair<std::string, std::string>> fields_of(const log::Event& e) { return e.fields; }

using FieldList = std::vector<std::pair<std::string, std::string>>;

TEST(PlaidClient, LogLinesOfSuccessfulCalls) {
    FakePlaid plaid;
    plaid.reply_link_token();
    plaid.reply("/link/token/create", 200, R"({"link_token":"l2"})");  // no request_id
    plaid.reply_exchange("access-x", "item-x");
    plaid.reply_sync_page(nlohmann::json::array({FakePlaid::transaction("t1", "a", 1, "2026-01-01", "n")}), nullptr,
                          {"r1", "r2"}, true, "c");
    plaid.reply_removed();
    plaid.reply_accounts(nlohmann::json::array());
    plaid.reply_recurring(nullptr, nullptr);
    auto client = plaid.client();

    log::Capture capture;
    ASSERT_TRUE(client.create_link_token("u", std::nullopt));
    ASSERT_TRUE(client.create_update_link_token("u", "access-old", "item-9"));
    ASSERT_TRUE(client.exchange_public_token("public-x"));
    ASSERT_TRUE(client.sync_transactions("access-x", ""));
    ASSERT_TRUE(client.remove_item("access-x"));
    ASSERT_TRUE(client.get_accounts("access-x"));
    ASSERT_TRUE(client.get_recurring_transactions("access-x"));

    struct Line {
        log::Level level;
        std::string message;
        FieldList fields;
    };
    const Line expected[] = {
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "link/token/create"}}},
        {log::Level::Info, "Plaid link token created", {{"endpoint", "link/token/create"}, {"request_id", "req-link"}}},
        {log::Level::Info,
         "Calling Plaid API",
         {{"endpoint", "link/token/create"}, {"mode", "update"}, {"item_id", "item-9"}}},
        {log::Level::Info,
         "Plaid update link token created",
         {{"endpoint", "link/token/create"}, {"mode", "update"}, {"item_id", "item-9"}, {"request_id", "none"}}},
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "item/public_token/exchange"}}},
        {log::Level::Info,
         "Plaid token exchanged",
         {{"endpoint", "item/public_token/exchange"}, {"item_id", "item-x"}, {"request_id", "req-exchange"}}},
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "transactions/sync"}}},
        {log::Level::Info,
         "Plaid transactions/sync page received",
         {{"endpoint", "transactions/sync"},
          {"request_id", "req-sync"},
          {"added", "1"},
          {"modified", "0"},
          {"removed", "2"},
          {"has_more", "true"}}},
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "item/remove"}}},
        {log::Level::Info, "Plaid item removed successfully", {{"endpoint", "item/remove"}}},
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "accounts/get"}}},
        {log::Level::Info, "Calling Plaid API", {{"endpoint", "transactions/recurring/get"}}},
    };
    std::vector<log::Event> events;
    for (const auto& e : capture.events())
        if (e.target == "tavolen::plaid") events.push_back(e);
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].level, expected[i].level) << i;
        EXPECT_EQ(events[i].message, expected[i].message) << i;
        EXPECT_EQ(fields_of(events[i]), expected[i].fields) << i << " " << expected[i].message;
    }
}

TEST(PlaidClient, LogLinesOfFailedCalls) {
    FakePlaid plaid;
    plaid.reply_error("/link/token/create", 400, "ITEM_LOGIN_REQUIRED", "again");
    plaid.reply("/accounts/get", 502, "<html>");
    plaid.reply("/transactions/sync", 200, "{}");
    auto client = plaid.client();

    log::Capture capture;
    ASSERT_FALSE(client.create_update_link_token("u", "access", "item-3"));
    ASSERT_FALSE(client.get_accounts("access"));
    ASSERT_FALSE(client.sync_transactions("access", ""));

    auto failed = capture.find("Plaid API call failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].level, log::Level::Error);
    EXPECT_EQ(
        fields_of(failed[0]),
        (FieldList{
            {"endpoint", "link/token/create"}, {"mode", "update"}, {"item_id", "item-3"}, {"status_code", "400"}}));
    EXPECT_EQ(fields_of(failed[1]), (FieldList{{"endpoint", "accounts/get"}, {"status_code", "502"}}));
    // A success status with an unreadable body logs no success line and no failure line.
    EXPECT_TRUE(capture.find("page received").empty());
    EXPECT_EQ(capture.find("Calling Plaid API").size(), 3u);
}

}  // namespace
}  // namespace tavolen::plaid
