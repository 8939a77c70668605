/*
 * Tests write_body for the request types by comparing against literal JSON text. Member order, the
 * lack of whitespace, and the omission of empty optional members are therefore all part of what is
 * checked. Further tests cover escaping, round-trips through nlohmann::json and the strict reader,
 * and invalid UTF-8 in input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plaid/wire.hpp"

namespace tavolen::plaid {
namespace {

// Positional aggregate initialisation, so member order here follows the struct. The std::nullopt
// leaves the webhook unset, and {730} is the days requested.
CreateLinkTokenRequest link_request() {
    return {"cid", "sec", {"tavolen-user"}, "Tavolen", {"transactions"}, {"US"}, "en",
            "tavolen://link-complete", std::nullopt, {730}};
}

// With no webhook, "transactions" directly follows "redirect_uri".
TEST(WireWrite, LinkTokenRequestWithoutWebhookHasNineMembersEndingWithTransactions) {
    EXPECT_EQ(write_body(link_request()),
              R"({"client_id":"cid","secret":"sec","user":{"client_user_id":"tavolen-user"},"client_name":"Tavolen",)"
              R"("products":["transactions"],"country_codes":["US"],"language":"en",)"
              R"("redirect_uri":"tavolen://link-complete","transactions":{"days_requested":730}})");
}

// The webhook is written between "redirect_uri" and "transactions".
TEST(WireWrite, WebhookStandsBeforeTransactionsWhenGiven) {
    auto r = link_request();
    r.webhook = "https://hooks.example/p";
    EXPECT_EQ(write_body(r),
              R"({"client_id":"cid","secret":"sec","user":{"client_user_id":"tavolen-user"},"client_name":"Tavolen",)"
              R"("products":["transactions"],"country_codes":["US"],"language":"en",)"
              R"("redirect_uri":"tavolen://link-complete","webhook":"https://hooks.example/p",)"
              R"("transactions":{"days_requested":730}})");
}

// Cleared lists are still written as empty arrays rather than dropped.
TEST(WireWrite, EmptyListsAreWrittenAsEmptyArrays) {
    auto r = link_request();
    r.products.clear();
    r.country_codes.clear();
    auto body = write_body(r);
    EXPECT_NE(body.find(R"("products":[],"country_codes":[])"), std::string::npos) << body;
}

// The update request has no products, webhook or transactions members, and the access token comes
// last.
TEST(WireWrite, UpdateLinkTokenRequestEndsWithAccessTokenAndHasNoProductsWebhookOrTransactions) {
    CreateUpdateLinkTokenRequest r{"cid", "sec", {"u"}, "Tavolen", {"US"}, "en", "tavolen://link-complete", "access-1"};
    EXPECT_EQ(write_body(r),
              R"({"client_id":"cid","secret":"sec","user":{"client_user_id":"u"},"client_name":"Tavolen",)"
              R"("country_codes":["US"],"language":"en","redirect_uri":"tavolen://link-complete",)"
              R"("access_token":"access-1"})");
}

// All three requests share the same layout; only the name of the third member differs.
TEST(WireWrite, ThreeMemberRequests) {
    EXPECT_EQ(write_body(ExchangeRequest{"cid", "sec", "public-1"}),
              R"({"client_id":"cid","secret":"sec","public_token":"public-1"})");
    EXPECT_EQ(write_body(AccountsRequest{"cid", "sec", "access-1"}),
              R"({"client_id":"cid","secret":"sec","access_token":"access-1"})");
    EXPECT_EQ(write_body(RemoveItemRequest{"cid", "sec", "access-1"}),
              R"({"client_id":"cid","secret":"sec","access_token":"access-1"})");
}

// The cursor is written even when empty, while count is written only when set. 4294967295, the
// largest 32-bit unsigned value, is written as a plain integer.
TEST(WireWrite, SyncRequestWritesEmptyCursorAndCountOnlyWhenPresent) {
    EXPECT_EQ(write_body(TransactionsSyncRequest{"cid", "sec", "a", "", 100u}),
              R"({"client_id":"cid","secret":"sec","access_token":"a","cursor":"","count":100})");
    EXPECT_EQ(write_body(TransactionsSyncRequest{"cid", "sec", "a", "c-9", std::nullopt}),
              R"({"client_id":"cid","secret":"sec","access_token":"a","cursor":"c-9"})");
    EXPECT_EQ(write_body(TransactionsSyncRequest{"cid", "sec", "a", "", 4294967295u}),
              R"({"client_id":"cid","secret":"sec","access_token":"a","cursor":"","count":4294967295})");
}

// An options object holding a null flag is written with an explicit null. Only an absent options
// object is dropped entirely.
TEST(WireWrite, RecurringRequestOptions) {
    EXPECT_EQ(
        write_body(RecurringGetRequest{"cid", "sec", "a", RecurringGetOptions{true}}),
        R"({"client_id":"cid","secret":"sec","access_token":"a","options":{"include_personal_finance_category":true}})");
    EXPECT_EQ(
        write_body(RecurringGetRequest{"cid", "sec", "a", RecurringGetOptions{false}}),
        R"({"client_id":"cid","secret":"sec","access_token":"a","options":{"include_personal_finance_category":false}})");
    EXPECT_EQ(
        write_body(RecurringGetRequest{"cid", "sec", "a", RecurringGetOptions{std::nullopt}}),
        R"({"client_id":"cid","secret":"sec","access_token":"a","options":{"include_personal_finance_category":null}})");
    EXPECT_EQ(write_body(RecurringGetRequest{"cid", "sec", "a", std::nullopt}),
              R"({"client_id":"cid","secret":"sec","access_token":"a"})");
}

TEST(WireWrite, TextsAreEscapedAndReadBackUnchanged) {
    const std::string tricky = "quote\" backslash\\ newline\n tab\t bell\x07 Zoë 日本 /slash";
    auto body = write_body(ExchangeRequest{"cid", "sec", tricky});
    EXPECT_NE(body.find(R"(quote\" backslash\\ newline\n tab\t bell\u0007 Zoë 日本 /slash)"), std::string::npos)
        << body;
    // No raw newline may reach the body.
    EXPECT_EQ(body.find('\n'), std::string::npos);
    // The escaped body must parse back to the original bytes.
    auto parsed = nlohmann::json::parse(body);
    EXPECT_EQ(parsed["public_token"], tricky);

    // Read back through the strict reader too.
    auto reply = read_reply<CreateLinkTokenResponse>(
        R"({"link_token":")" + body.substr(body.find("quote"), body.rfind('"') - body.find("quote")) + "\"}");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->link_token, tricky);
}

// A string with the invalid byte 0xFF still produces a body; the test only requires that
// nlohmann::json accepts the output.
TEST(WireWrite, InvalidUtf8IsRepairedInsteadOfFailing) {
    auto body = write_body(ExchangeRequest{"cid", "sec", "bad\xff"});
    EXPECT_TRUE(nlohmann::json::accept(body)) << body;
}

}  // namespace
}  // namespace tavolen::plaid
