/*
 * Scripts a fake Plaid API on a FakeServer. Each reply_* helper builds a Plaid-shaped JSON body
 * and hands it to reply(), which queues it on the server as a POST reply for one path. client()
 * points a PlaidClient at the server's URL through the server's transport, and bodies_to reads
 * back, as JSON, what such a client sent. The static builders return account, transaction, stream
 * and error objects with fixed defaults that tests put into those replies.
 */
#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {

FakePlaid::FakePlaid(FakeServer::Scheme scheme) : server_(scheme) {}

// Each call builds its own HttpClient from the server's transport; the credentials go to the
// client unchanged.
plaid::PlaidClient FakePlaid::client(std::string client_id, std::string secret) const {
    return plaid::PlaidClient::with_transport(server_.base_url(), std::move(client_id), std::move(secret),
                                              http::HttpClient::for_tests(server_.transport()));
}

// Every helper funnels through here: the reply is queued for method POST on path, with the given
// status and a JSON body.
void FakePlaid::reply(std::string path, int status, std::string body) {
    server_.enqueue("POST", std::move(path), Reply::json(status, std::move(body)));
}

// The error type is always ITEM_ERROR, display_message is null and request_id is fixed, whatever
// the code; documented_error gives the published shapes instead.
void FakePlaid::reply_error(std::string path, int status, std::string error_code, std::string error_message) {
    nlohmann::json body = {{"display_message", nullptr},
                           {"error_code", std::move(error_code)},
                           {"error_message", std::move(error_message)},
                           {"error_type", "ITEM_ERROR"},
                           {"request_id", "req-error"}};
    reply(std::move(path), status, body.dump());
}

// The expiration is a fixed constant, not one computed from the current time.
void FakePlaid::reply_link_token(std::string link_token) {
    nlohmann::json body = {{"expiration", "2026-01-01T00:00:00Z"}, {"link_token", std::move(link_token)},
                           {"request_id", "req-link"}};
    reply("/link/token/create", 200, body.dump());
}

void FakePlaid::reply_exchange(std::string access_token, std::string item_id) {
    nlohmann::json body = {{"access_token", std::move(access_token)}, {"item_id", std::move(item_id)},
                           {"request_id", "req-exchange"}};
    reply("/item/public_token/exchange", 200, body.dump());
}

// "item" is an empty object here, whereas FakePlaidBank fills in item_id.
void FakePlaid::reply_accounts(const nlohmann::json& accounts) {
    nlohmann::json body = {{"accounts", accounts}, {"item", nlohmann::json::object()}, {"request_id", "req-accounts"}};
    reply("/accounts/get", 200, body.dump());
}

// A null added or modified becomes an empty array, so a caller can pass {} (which nlohmann::json
// takes as null) for "none".
void FakePlaid::reply_sync_page(const nlohmann::json& added, const nlohmann::json& modified,
                                const std::vector<std::string>& removed_ids, bool has_more, std::string next_cursor) {
    nlohmann::json removed = nlohmann::json::array();
    // Each removed id becomes an object holding only that transaction id, with account_id null.
    for (const auto& id : removed_ids) removed.push_back({{"account_id", nullptr}, {"transaction_id", id}});
    nlohmann::json body = {{"added", added.is_null() ? nlohmann::json::array() : added},
                           {"modified", modified.is_null() ? nlohmann::json::array() : modified},
                           {"removed", std::move(removed)},
                           {"has_more", has_more},
                           {"next_cursor", std::move(next_cursor)},
                           {"request_id", "req-sync"}};
    reply("/transactions/sync", 200, body.dump());
}

// As with sync pages, a null stream list is sent as an empty array.
void FakePlaid::reply_recurring(const nlohmann::json& inflow, const nlohmann::json& outflow) {
    nlohmann::json body = {{"inflow_streams", inflow.is_null() ? nlohmann::json::array() : inflow},
                           {"outflow_streams", outflow.is_null() ? nlohmann::json::array() : outflow},
                           {"request_id", "req-recurring"}};
    reply("/transactions/recurring/get", 200, body.dump());
}

void FakePlaid::reply_removed() { reply("/item/remove", 200, R"({"request_id":"req-remove"})"); }

// Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
// throwing, so one bad request does not abort the whole read-back.
std::vector<nlohmann::json> FakePlaid::bodies_to(std::string_view path) const {
    std::vector<nlohmann::json> out;
    for (const auto& r : server_.requests_to(path)) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
    return out;
}

// Available balance and official name are null, the mask is "0000" and the currency USD; the
// subtype is "checking" whatever type is given.
nlohmann::json FakePlaid::account(std::string account_id, std::string name, double current, std::string type) {
    return {{"account_id", std::move(account_id)},
            {"balances", {{"available", nullptr}, {"current", current}, {"iso_currency_code", "USD"}}},
            {"mask", "0000"},
            {"name", std::move(name)},
            {"official_name", nullptr},
            {"subtype", "checking"},
            {"type", std::move(type)}};
}

// Currency is USD, merchant_name null and the category one fixed pair; callers such as
// FakePlaidBank overwrite members afterwards.
nlohmann::json FakePlaid::transaction(std::string transaction_id, std::string account_id, double amount,
                                      std::string date, std::string name, bool pending) {
    return {
        {"account_id", std::move(account_id)},
        {"amount", amount},
        {"date", std::move(date)},
        {"iso_currency_code", "USD"},
        {"merchant_name", nullptr},
        {"name", std::move(name)},
        {"pending", pending},
        {"personal_finance_category", {{"primary", "GENERAL_MERCHANDISE"}, {"detailed", "GENERAL_MERCHANDISE_OTHER"}}},
        {"transaction_id", std::move(transaction_id)}};
}

// Every stream is the same active monthly one, with fixed dates and transaction ids "t1" and "t2";
// only the id, account and average amount vary.
nlohmann::json FakePlaid::stream(std::string stream_id, std::string account_id, double average_amount) {
    return {{"account_id", std::move(account_id)},
            {"average_amount", {{"amount", average_amount}, {"iso_currency_code", "USD"}}},
            {"description", "Monthly payment"},
            {"first_date", "2025-01-01"},
            {"frequency", "MONTHLY"},
            {"is_active", true},
            {"last_date", "2025-12-01"},
            {"merchant_name", "Merchant"},
            {"personal_finance_category", nullptr},
            {"predicted_next_date", "2026-01-01"},
            {"status", "MATURE"},
            {"stream_id", std::move(stream_id)},
            {"transaction_ids", {"t1", "t2"}}};
}

// Starts from type ITEM_ERROR and a plain message. The three known codes replace the message, and
// two of them also set the type to INVALID_INPUT; any other code keeps both defaults.
nlohmann::json FakePlaid::documented_error(const std::string& error_code) {
    std::string type = "ITEM_ERROR";
    std::string message = "the bank refused this item";
    if (error_code == "ITEM_LOGIN_REQUIRED") {
        message = "the login details of this item have changed (credentials, MFA, or required user action) and a "
                  "user login is required to update this information. use Link's update mode to restore the item "
                  "to a good state";
    } else if (error_code == "USER_PERMISSION_REVOKED") {
        type = "INVALID_INPUT";
        message = "the holder of this account has revoked their permission for your application to access it";
    } else if (error_code == "ITEM_NOT_FOUND") {
        type = "INVALID_INPUT";
        message = "The Item you requested cannot be found. This Item does not exist, has been previously removed via "
                  "/item/remove, or has had access removed by the user.";
    }
    // error_code is echoed unchanged, and request_id is the same constant on every call.
    return {{"error_type", type},
            {"error_code", error_code},
            {"error_message", message},
            {"display_message", nullptr},
            {"request_id", "HNTDNrA8F1shFEW"}};
}

}  // namespace tavolen::testing
