#pragma once
// The client of the Plaid API: one POST with a JSON body per operation, no
// state between calls, no retry. A value type: copies share the HttpClient
// and with it the pooled connections.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "http/http_client.hpp"
#include "plaid/plaid_error.hpp"
#include "plaid/wire.hpp"

namespace tavolen::plaid {

class PlaidClient {
public:
    // "production" and "development" (exactly) select those environments;
    // any other text selects the sandbox.
    PlaidClient(std::string client_id, std::string secret, std::string_view environment);

    // Another API address and transport: the fake servers of the tests.
    static PlaidClient with_transport(std::string base_url, std::string client_id, std::string secret,
                                      http::HttpClient http);

    static std::string base_url_for(std::string_view environment);

    const std::string& base_url() const { return base_url_; }
    const std::string& client_id() const { return client_id_; }

    Result<std::string, PlaidError> create_link_token(std::string_view client_user_id,
                                                      std::optional<std::string> webhook) const;
    // `item_id` only names the item in log lines.
    Result<std::string, PlaidError> create_update_link_token(std::string_view client_user_id,
                                                             std::string_view access_token,
                                                             std::string_view item_id) const;
    Result<ExchangeResponse, PlaidError> exchange_public_token(std::string_view public_token) const;
    Result<std::vector<PlaidAccount>, PlaidError> get_accounts(std::string_view access_token) const;
    Result<TransactionsSyncResponse, PlaidError> sync_transactions(std::string_view access_token,
                                                                   std::string_view cursor) const;
    Result<RecurringGetResponse, PlaidError> get_recurring_transactions(std::string_view access_token) const;
    Result<void, PlaidError> remove_item(std::string_view access_token) const;

private:
    // What the log lines of one call say about it.
    struct Call {
        std::string_view path;                   // "/accounts/get"
        std::optional<std::string_view> update_item_id;  // set for the update-mode link token
        bool reads_body = true;                  // false: a success body is ignored
        bool acts_once = false;                  // sent on a fresh connection, never resent
    };

    PlaidClient(std::string base_url, std::string client_id, std::string secret, http::HttpClient http);

    Result<http::Response, PlaidError> post(const Call& call, const std::string& body) const;
    static PlaidError parse_error(std::uint16_t status, const Result<std::string_view, std::string>& body);
    template <typename T>
    static Result<T, PlaidError> decode(const http::Response& reply);

    std::string base_url_;
    std::string client_id_;
    std::string secret_;
    http::HttpClient http_;
};

}  // namespace tavolen::plaid
