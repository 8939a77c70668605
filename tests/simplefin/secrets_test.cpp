// Runs both clients against the fakes with distinctive credentials, through
// successes and every kind of failure, and checks that no credential reaches
// standard error, a log event or an error text.
#include <gtest/gtest.h>

#include <vector>

#include "log/log.hpp"
#include "plaid/plaid_client.hpp"
#include "simplefin/bridge.hpp"
#include "support/fakes/fake_plaid.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "support/secret_check.hpp"

namespace tavolen {
namespace {

using testing::FakePlaid;
using testing::FakeServer;
using testing::FakeSimplefin;

const std::vector<std::string> kPlaidSecrets = {"CLIENTID-5d1e", "SECRET-PLAID-7f3a", "ACCESS-TOKEN-d00d",
                                                "PUBLIC-TOKEN-beef", "LINK-TOKEN-cafe"};

// Every Plaid operation, first answered, then failing in each way.
std::vector<std::string> exercise_plaid(FakePlaid& plaid) {
    plaid.reply_link_token("LINK-TOKEN-cafe");
    plaid.reply_link_token("LINK-TOKEN-cafe");
    plaid.reply_exchange("ACCESS-TOKEN-d00d", "item-1");
    plaid.reply_accounts(nlohmann::json::array({FakePlaid::account("acc", "Checking", 1)}));
    plaid.reply_sync_page(nullptr, nullptr, {}, false, "c");
    plaid.reply_recurring(nullptr, nullptr);
    plaid.reply_removed();
    plaid.reply_error("/accounts/get", 400, "INVALID_ACCESS_TOKEN", "bad token");
    plaid.reply("/accounts/get", 502, "<html>ACCESS-TOKEN-d00d</html>");
    plaid.reply("/transactions/sync", 200, R"({"added":"ACCESS-TOKEN-d00d"})");
    auto client = plaid.client("CLIENTID-5d1e", "SECRET-PLAID-7f3a");

    std::vector<std::string> errors;
    auto note = [&](const auto& r) {
        if (!r) errors.push_back(r.error().display());
    };
    note(client.create_link_token("tavolen-user", std::nullopt));
    note(client.create_update_link_token("tavolen-user", "ACCESS-TOKEN-d00d", "item-1"));
    note(client.exchange_public_token("PUBLIC-TOKEN-beef"));
    note(client.get_accounts("ACCESS-TOKEN-d00d"));
    note(client.sync_transactions("ACCESS-TOKEN-d00d", ""));
    note(client.get_recurring_transactions("ACCESS-TOKEN-d00d"));
    note(client.remove_item("ACCESS-TOKEN-d00d"));
    note(client.get_accounts("ACCESS-TOKEN-d00d"));
    note(client.get_accounts("ACCESS-TOKEN-d00d"));
    note(client.sync_transactions("ACCESS-TOKEN-d00d", ""));
    auto dead = plaid::PlaidClient::with_transport("http://127.0.0.1:" + std::to_string(testing::unused_port()),
                                                   "CLIENTID-5d1e", "SECRET-PLAID-7f3a",
                                                   http::HttpClient::for_tests(plaid.server().transport()));
    note(dead.exchange_public_token("PUBLIC-TOKEN-beef"));
    return errors;
}

TEST(Secrets, PlaidCredentialsStayOutOfLogsAndErrors) {
    testing::SecretCheck check;
    FakePlaid plaid;
    auto errors = exercise_plaid(plaid);
    EXPECT_EQ(errors.size(), 4u);
    // The credentials did travel, in the bodies only.
    EXPECT_NE(plaid.server().requests().at(0).body.find("SECRET-PLAID-7f3a"), std::string::npos);
    check.expect_none_of(kPlaidSecrets, errors);
}

TEST(Secrets, SimplefinCredentialsStayOutOfLogsAndErrors) {
    testing::SecretCheck check;
    FakeSimplefin bridge(FakeServer::Scheme::Http, "SFUSER-a1b2", "SFPASS-91ab");
    bridge.set_accounts_body(R"({"errors":["bank offline"],"accounts":[]})");
    const std::vector<std::string> secrets = {"SFUSER-a1b2", "SFPASS-91ab", "one-time-claim-token",
                                              bridge.setup_token(), testing::base64_encode("SFUSER-a1b2:SFPASS-91ab")};
    auto http = bridge.http();
    std::vector<std::string> errors;
    auto note = [&](const auto& r) {
        if (!r) errors.push_back(r.error().display());
    };
    auto access = simplefin::claim_access_url(http, bridge.setup_token());
    ASSERT_TRUE(access);
    note(simplefin::fetch_accounts(http, *access));
    note(simplefin::claim_access_url(http, bridge.setup_token()));  // 403: already claimed
    bridge.server().enqueue("GET", FakeSimplefin::kAccountsPath, testing::Reply::text(403, "SFPASS-91ab"));
    note(simplefin::fetch_accounts(http, *access));
    bridge.server().enqueue("GET", FakeSimplefin::kAccountsPath,
                            testing::Reply::json(200, R"({"errors":"SFPASS-91ab"})"));
    note(simplefin::fetch_accounts(http, *access));
    const std::string dead =
        "http://SFUSER-a1b2:SFPASS-91ab@127.0.0.1:" + std::to_string(testing::unused_port()) + "/b";
    note(simplefin::fetch_accounts(http, dead));
    note(simplefin::fetch_accounts(http, "ftp://SFUSER-a1b2:SFPASS-91ab@127.0.0.1/b"));
    note(simplefin::fetch_accounts(http, "https://SFUSER-a1b2:SFPASS-91ab@[bad/b"));
    note(simplefin::claim_access_url(http, testing::base64_encode("https://[bad/one-time-claim-token")));
    note(simplefin::claim_access_url(http, "SFPASS-91ab!"));
    EXPECT_EQ(errors.size(), 8u);
    check.expect_none_of(secrets, errors);
}

}  // namespace
}  // namespace tavolen
