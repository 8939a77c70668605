#pragma once
// A fake Plaid API: a FakeServer with helpers for Plaid's replies and a
// PlaidClient that talks to it.
//
//   FakePlaid plaid;
//   plaid.reply_sync_page({txn}, {}, {}, true, "c1");
//   plaid.reply_sync_page({}, {}, {"gone"}, false, "c2");
//   plaid.reply_error("/transactions/recurring/get", 400, "ITEM_LOGIN_REQUIRED", "login again");
//   auto client = plaid.client();
//   ... plaid.bodies_to("/transactions/sync")[1]["cursor"] == "c1"

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plaid/plaid_client.hpp"
#include "support/fakes/fake_server.hpp"

namespace tavolen::testing {

class FakePlaid {
public:
    explicit FakePlaid(FakeServer::Scheme scheme = FakeServer::Scheme::Http);

    FakeServer& server() { return server_; }
    const FakeServer& server() const { return server_; }
    // A client of this server (a new HTTP client each call).
    plaid::PlaidClient client(std::string client_id = "test-client-id", std::string secret = "test-secret") const;

    // Scripted replies, used in the order given per endpoint path ("/accounts/get").
    void reply(std::string path, int status, std::string body);
    void reply_error(std::string path, int status, std::string error_code, std::string error_message);
    void reply_link_token(std::string link_token = "link-sandbox-token");
    void reply_exchange(std::string access_token, std::string item_id);
    void reply_accounts(const nlohmann::json& accounts);
    void reply_sync_page(const nlohmann::json& added, const nlohmann::json& modified,
                         const std::vector<std::string>& removed_ids, bool has_more, std::string next_cursor);
    void reply_recurring(const nlohmann::json& inflow, const nlohmann::json& outflow);
    void reply_removed();

    // The JSON bodies of the requests to one path, in arrival order.
    std::vector<nlohmann::json> bodies_to(std::string_view path) const;

    // Reply members with plausible defaults, for building pages.
    static nlohmann::json account(std::string account_id, std::string name, double current,
                                  std::string type = "depository");
    static nlohmann::json transaction(std::string transaction_id, std::string account_id, double amount,
                                      std::string date, std::string name, bool pending = false);
    static nlohmann::json stream(std::string stream_id, std::string account_id, double average_amount);
    // The error body Plaid's documentation shows for `error_code` (its type,
    // message and null display message; ITEM_LOGIN_REQUIRED,
    // USER_PERMISSION_REVOKED and ITEM_NOT_FOUND as published), else one of
    // type ITEM_ERROR with a plain message.
    static nlohmann::json documented_error(const std::string& error_code);

private:
    FakeServer server_;
};

}  // namespace tavolen::testing
