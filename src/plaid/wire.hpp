#pragma once
// The JSON records exchanged with the Plaid API. Requests are written with
// exactly their members, in declaration order, without whitespace; optional
// members marked "left out" leave no trace when absent. Replies are read
// strictly (see common/json_read.hpp): a failure anywhere fails the reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"

namespace tavolen::plaid {

// ---- requests --------------------------------------------------------------

struct LinkTokenUser {
    std::string client_user_id;
};

struct TransactionsOptions {
    std::uint32_t days_requested = 0;
};

struct CreateLinkTokenRequest {
    std::string client_id;
    std::string secret;
    LinkTokenUser user;
    std::string client_name;
    std::vector<std::string> products;
    std::vector<std::string> country_codes;
    std::string language;
    std::string redirect_uri;
    std::optional<std::string> webhook;  // left out when absent
    TransactionsOptions transactions;
};

struct CreateUpdateLinkTokenRequest {
    std::string client_id;
    std::string secret;
    LinkTokenUser user;
    std::string client_name;
    std::vector<std::string> country_codes;
    std::string language;
    std::string redirect_uri;
    std::string access_token;
};

struct ExchangeRequest {
    std::string client_id;
    std::string secret;
    std::string public_token;
};

struct AccountsRequest {
    std::string client_id;
    std::string secret;
    std::string access_token;
};

struct RemoveItemRequest {
    std::string client_id;
    std::string secret;
    std::string access_token;
};

struct TransactionsSyncRequest {
    std::string client_id;
    std::string secret;
    std::string access_token;
    std::string cursor;                  // written also when empty
    std::optional<std::uint32_t> count;  // left out when absent
};

struct RecurringGetOptions {
    std::optional<bool> include_personal_finance_category;  // written as null when absent
};

struct RecurringGetRequest {
    std::string client_id;
    std::string secret;
    std::string access_token;
    std::optional<RecurringGetOptions> options;  // left out when absent
};

std::string write_body(const CreateLinkTokenRequest& r);
std::string write_body(const CreateUpdateLinkTokenRequest& r);
std::string write_body(const ExchangeRequest& r);
std::string write_body(const AccountsRequest& r);
std::string write_body(const RemoveItemRequest& r);
std::string write_body(const TransactionsSyncRequest& r);
std::string write_body(const RecurringGetRequest& r);

// ---- replies ---------------------------------------------------------------

struct CreateLinkTokenResponse {
    std::string link_token;
    std::optional<std::string> request_id;
};

struct ExchangeResponse {
    std::string access_token;
    std::string item_id;
    std::optional<std::string> request_id;
};

struct PlaidBalances {
    std::optional<double> current;
    std::optional<double> available;
    std::optional<std::string> iso_currency_code;
    // Plaid's code for a currency without an ISO 4217 one (a cryptocurrency);
    // sent, with iso_currency_code null, instead of it.
    std::optional<std::string> unofficial_currency_code;

    // The account's currency: the ISO code, else the unofficial one.
    std::optional<std::string> currency_code() const {
        return iso_currency_code ? iso_currency_code : unofficial_currency_code;
    }
};

struct PlaidAccount {
    std::string account_id;
    std::string name;
    std::optional<std::string> official_name;
    std::string type;
    std::optional<std::string> subtype;
    std::optional<std::string> mask;
    PlaidBalances balances;
};

struct AccountsResponse {
    std::vector<PlaidAccount> accounts;
};

struct PersonalFinanceCategory {
    std::string primary;
    std::string detailed;
    std::optional<std::string> confidence_level;
};

struct PlaidTransaction {
    std::string transaction_id;
    std::string account_id;
    double amount = 0;  // positive is money out
    std::string date;
    std::string name;
    std::optional<std::string> merchant_name;
    bool pending = false;
    std::optional<PersonalFinanceCategory> personal_finance_category;
};

struct RemovedTransaction {
    std::string transaction_id;
};

struct TransactionsSyncResponse {
    std::vector<PlaidTransaction> added;
    std::vector<PlaidTransaction> modified;
    std::vector<RemovedTransaction> removed;
    // The item's accounts as Plaid describes them with this page; absent or
    // null reads as none.
    std::vector<PlaidAccount> accounts;
    bool has_more = false;
    std::string next_cursor;
    std::optional<std::string> request_id;
};

struct StreamAmount {
    double amount = 0;
};

struct TransactionStream {
    std::string stream_id;
    std::string account_id;
    std::optional<std::string> merchant_name;
    std::optional<std::string> description;
    std::optional<std::string> first_date;
    std::optional<std::string> last_date;
    std::optional<std::string> predicted_next_date;
    std::optional<std::string> frequency;
    StreamAmount average_amount;
    std::optional<std::string> status;
    std::optional<std::vector<std::string>> transaction_ids;
    std::optional<PersonalFinanceCategory> personal_finance_category;
};

struct RecurringGetResponse {
    std::vector<TransactionStream> inflow_streams;
    std::vector<TransactionStream> outflow_streams;
};

struct PlaidApiErrorResponse {
    std::string error_code;
    std::string error_message;
};

// Reads a whole reply body as T, one of the reply records above. The failure
// text names the record and, for a missing or repeated key, the key; it
// never quotes the body.
template <typename T>
json::ReadResult<T> read_reply(std::string_view body);

template <> json::ReadResult<CreateLinkTokenResponse> read_reply(std::string_view body);
template <> json::ReadResult<ExchangeResponse> read_reply(std::string_view body);
template <> json::ReadResult<AccountsResponse> read_reply(std::string_view body);
template <> json::ReadResult<TransactionsSyncResponse> read_reply(std::string_view body);
template <> json::ReadResult<RecurringGetResponse> read_reply(std::string_view body);
template <> json::ReadResult<PlaidApiErrorResponse> read_reply(std::string_view body);

}  // namespace tavolen::plaid
