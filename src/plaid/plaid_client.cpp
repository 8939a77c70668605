/*
 * Sends each Plaid operation as one JSON POST through post(), which logs the call, sends it and
 * sorts the outcome into a reply or a PlaidError. Each public method builds its request record,
 * serialises it with write_body, passes a Call that shapes the log lines and transport options,
 * and decodes a 2xx body with read_reply. Error replies go through parse_error, which reads
 * Plaid's error body into an Api error or says why it could not. The client holds only the base
 * URL, the credentials and the transport, and nothing changes between calls.
 */
#include "plaid/plaid_client.hpp"

#include "log/log.hpp"

namespace tavolen::plaid {
namespace {

constexpr std::string_view kTarget = "tavolen::plaid";
constexpr std::string_view kDecodeFailure = "error decoding response body";

constexpr std::string_view kClientName = "Tavolen";
constexpr std::string_view kLanguage = "en";
constexpr std::string_view kRedirectUri = "tavolen://link-complete";
constexpr std::uint32_t kDaysRequested = 730;
constexpr std::uint32_t kSyncPageSize = 100;

// Drops the first character, which is the path's leading slash: "/accounts/get" is logged as
// "accounts/get".
std::string_view endpoint_field(std::string_view path) { return path.substr(1); }

// An absent request id is logged as "none", so the field is always present in the log line.
std::string request_id_field(const std::optional<std::string>& id) { return id ? *id : "none"; }

// Any 2xx counts as success: 204 does, while 199 and 300 do not.
bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

// The match is exact, so "Production" or "prod" selects the sandbox; none of the returned URLs
// ends in a slash.
std::string PlaidClient::base_url_for(std::string_view environment) {
    if (environment == "production") return "https://production.plaid.com";
    if (environment == "development") return "https://development.plaid.com";
    return "https://sandbox.plaid.com";
}

PlaidClient::PlaidClient(std::string client_id, std::string secret, std::string_view environment)
    : PlaidClient(base_url_for(environment), std::move(client_id), std::move(secret), http::HttpClient()) {}

PlaidClient::PlaidClient(std::string base_url, std::string client_id, std::string secret, http::HttpClient http)
    : base_url_(std::move(base_url)), client_id_(std::move(client_id)), secret_(std::move(secret)),
      http_(std::move(http)) {}

// Trailing slashes are removed so that appending a path such as "/item/remove" yields a single
// slash: "base//" becomes "base".
PlaidClient PlaidClient::with_transport(std::string base_url, std::string client_id, std::string secret,
                                        http::HttpClient http) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    return PlaidClient(std::move(base_url), std::move(client_id), std::move(secret), std::move(http));
}

Result<http::Response, PlaidError> PlaidClient::post(const Call& call, const std::string& body) const {
    const auto endpoint = endpoint_field(call.path);
    if (call.update_item_id)
        log::info(kTarget, "Calling Plaid API",
                  {{"endpoint", endpoint}, {"mode", "update"}, {"item_id", *call.update_item_id}});
    else
        log::info(kTarget, "Calling Plaid API", {{"endpoint", endpoint}});

    http::RequestOptions options;
    // Calls marked acts_once (the exchange and the item removal) ask the transport for a fresh
    // connection.
    options.fresh_connection = call.acts_once;
    auto sent = http_.post_json(base_url_ + std::string(call.path), body, options);
    std::optional<PlaidError> failure;
    std::uint16_t status = 0;
    if (!sent) {
        const auto& e = sent.error();
        // Every transport failure other than a body failure becomes a Network error, with status
        // 0.
        if (e.kind != http::HttpError::Kind::Body) return fail(PlaidError::network(e.message));
        status = e.status;
        // The status arrived as 2xx but the body could not be read: calls that ignore the body
        // still succeed with an empty reply, and the others fail as a parse error.
        if (is_success(status)) {
            if (!call.reads_body) return http::Response{status, {}};
            return fail(PlaidError::parse(e.message));
        }
        // A non-2xx reply whose body could not be read: the read failure text becomes the detail
        // of a parse error that names the status.
        failure = parse_error(status, fail(e.message));
    } else if (!is_success(sent->status)) {
        status = sent->status;
        failure = parse_error(status, std::string_view(sent->body));
    } else {
        return std::move(sent).value();
    }

    // Written only once the error body has been read.
    if (call.update_item_id)
        log::error(
            kTarget, "Plaid API call failed",
            {{"endpoint", endpoint}, {"mode", "update"}, {"item_id", *call.update_item_id}, {"status_code", status}});
    else
        log::error(kTarget, "Plaid API call failed", {{"endpoint", endpoint}, {"status_code", status}});
    return fail(std::move(*failure));
}

// A 400 reply with {"error_code":"ITEM_LOGIN_REQUIRED","error_message":"m"} yields an Api error
// with status 400; a body that fails to decode yields a parse error such as "HTTP 400 but failed
// to parse error body: error decoding response body".
PlaidError PlaidClient::parse_error(std::uint16_t status, const Result<std::string_view, std::string>& body) {
    const std::string prefix = "HTTP " + std::to_string(status) + " but failed to parse error body: ";
    if (!body) return PlaidError::parse(prefix + body.error());
    auto read = read_reply<PlaidApiErrorResponse>(*body);
    // The reader's detail travels only as the error's cause; the display text carries the fixed
    // decode message.
    if (!read) return PlaidError::parse(prefix + std::string(kDecodeFailure), std::move(read).error());
    return PlaidError::api(status, std::move(read->error_code), std::move(read->error_message));
}

template <typename T>
Result<T, PlaidError> PlaidClient::decode(const http::Response& reply) {
    auto read = read_reply<T>(reply.body);
    if (!read) return fail(PlaidError::parse(std::string(kDecodeFailure), std::move(read).error()));
    return std::move(read).value();
}

Result<std::string, PlaidError> PlaidClient::create_link_token(std::string_view client_user_id,
                                                               std::optional<std::string> webhook) const {
    // Positional initialisation must follow the member order of CreateLinkTokenRequest: the
    // product list, the country list and the 730 days fill products, country_codes and
    // transactions.
    CreateLinkTokenRequest request{
        client_id_, secret_, {std::string(client_user_id)}, std::string(kClientName), {"transactions"}, {"US"},
        std::string(kLanguage), std::string(kRedirectUri), std::move(webhook), {kDaysRequested}};
    // Fields in order: the path, no update item, the body is read, and an ordinary connection is
    // used.
    const Call call{"/link/token/create", std::nullopt, true, false};
    auto reply = TRY(post(call, write_body(request)));
    auto token = TRY(decode<CreateLinkTokenResponse>(reply));
    log::info(kTarget, "Plaid link token created",
              {{"endpoint", endpoint_field(call.path)}, {"request_id", request_id_field(token.request_id)}});
    return std::move(token.link_token);
}

Result<std::string, PlaidError> PlaidClient::create_update_link_token(std::string_view client_user_id,
                                                                      std::string_view access_token,
                                                                      std::string_view item_id) const {
    CreateUpdateLinkTokenRequest request{
        client_id_, secret_, {std::string(client_user_id)}, std::string(kClientName), {"US"},
        std::string(kLanguage), std::string(kRedirectUri), std::string(access_token)};
    // Setting the item id makes post() add mode "update" and the item id to its log lines.
    const Call call{"/link/token/create", item_id, true, false};
    auto reply = TRY(post(call, write_body(request)));
    auto token = TRY(decode<CreateLinkTokenResponse>(reply));
    log::info(kTarget, "Plaid update link token created",
              {{"endpoint", endpoint_field(call.path)}, {"mode", "update"}, {"item_id", item_id},
               {"request_id", request_id_field(token.request_id)}});
    return std::move(token.link_token);
}

Result<ExchangeResponse, PlaidError> PlaidClient::exchange_public_token(std::string_view public_token) const {
    ExchangeRequest request{client_id_, secret_, std::string(public_token)};
    // A resent exchange would spend the one-time public token twice.
    const Call call{"/item/public_token/exchange", std::nullopt, true, true};
    auto reply = TRY(post(call, write_body(request)));
    auto exchanged = TRY(decode<ExchangeResponse>(reply));
    log::info(kTarget, "Plaid token exchanged",
              {{"endpoint", endpoint_field(call.path)}, {"item_id", exchanged.item_id},
               {"request_id", request_id_field(exchanged.request_id)}});
    return exchanged;
}

Result<std::vector<PlaidAccount>, PlaidError> PlaidClient::get_accounts(std::string_view access_token) const {
    AccountsRequest request{client_id_, secret_, std::string(access_token)};
    // Unlike the other reading calls, a successful accounts call writes no log line of its own.
    auto reply = TRY(post({"/accounts/get", std::nullopt, true, false}, write_body(request)));
    auto accounts = TRY(decode<AccountsResponse>(reply));
    return std::move(accounts.accounts);
}

Result<TransactionsSyncResponse, PlaidError> PlaidClient::sync_transactions(std::string_view access_token,
                                                                            std::string_view cursor) const {
    // Each page asks for at most 100 transactions, and the cursor is sent exactly as given.
    TransactionsSyncRequest request{client_id_, secret_, std::string(access_token), std::string(cursor), kSyncPageSize};
    const Call call{"/transactions/sync", std::nullopt, true, false};
    auto reply = TRY(post(call, write_body(request)));
    auto page = TRY(decode<TransactionsSyncResponse>(reply));
    log::info(kTarget, "Plaid transactions/sync page received",
              {{"endpoint", endpoint_field(call.path)}, {"request_id", request_id_field(page.request_id)},
               {"added", page.added.size()}, {"modified", page.modified.size()}, {"removed", page.removed.size()},
               {"has_more", page.has_more}});
    // One page per call: has_more and next_cursor are handed back to the caller, with no paging
    // loop here.
    return page;
}

Result<RecurringGetResponse, PlaidError> PlaidClient::get_recurring_transactions(std::string_view access_token) const {
    // Options are always sent here with the flag set to true, so the body carries
    // "include_personal_finance_category":true.
    RecurringGetRequest request{client_id_, secret_, std::string(access_token), RecurringGetOptions{true}};
    auto reply = TRY(post({"/transactions/recurring/get", std::nullopt, true, false}, write_body(request)));
    return decode<RecurringGetResponse>(reply);
}

Result<void, PlaidError> PlaidClient::remove_item(std::string_view access_token) const {
    RemoveItemRequest request{client_id_, secret_, std::string(access_token)};
    // reads_body is false, so a 2xx whose body fails to arrive still counts as a removal, and
    // acts_once gives the call a fresh connection.
    const Call call{"/item/remove", std::nullopt, false, true};
    if (auto sent = post(call, write_body(request)); !sent) return fail(std::move(sent).error());
    log::info(kTarget, "Plaid item removed successfully", {{"endpoint", endpoint_field(call.path)}});
    return {};
}

}  // namespace tavolen::plaid
