/*
 * Serves a stateful Plaid bank. Items registered with add_item carry tokens, accounts,
 * transactions, streams and error codes, and requests reach answer() through the server's
 * fallback. answer parses the body, handles link token creation and public token exchange itself,
 * then finds the item by access token and lets answer_item pick the reply by path, with sync
 * paging in sync_page. One mutex guards items, link tokens, removed and forgotten tokens and both
 * hooks; the hooks are copied under it and called after it is released.
 */
#include "support/fakes/fake_plaid_bank.hpp"

#include <algorithm>
#include <cstdio>

namespace tavolen::testing {
namespace {

using nlohmann::json;

// Same shape as FakePlaid::reply_error: the type is always ITEM_ERROR, with a fixed request_id.
Reply plaid_error(int status, const std::string& code, const std::string& message) {
    json body = {{"display_message", nullptr}, {"error_code", code}, {"error_message", message},
                 {"error_type", "ITEM_ERROR"}, {"request_id", "req-bank-error"}};
    return Reply::json(status, body.dump());
}

// A missing key or a value that is not a string gives an empty string, so a numeric token is
// treated like an absent one.
std::string text_member(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "" is page 0, "page-N" page N; anything else is no page.
std::optional<int> page_of(const std::string& cursor) {
    if (cursor.empty()) return 0;
    if (!cursor.starts_with("page-")) return std::nullopt;
    // "page-7" gives 7 and "page-x" throws, becoming no page; stoi stops at the first non-digit,
    // so "page-3x" gives 3.
    try {
        return std::stoi(cursor.substr(5));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// The lambda captures this; the server is a member, so it goes with the bank.
FakePlaidBank::FakePlaidBank(FakeServer::Scheme scheme) : plaid_(scheme) {
    plaid_.server().set_fallback([this](const RecordedRequest& request) { return answer(request); });
}

// Items keep insertion order and duplicates are not refused; lookups by token or id take the first
// match.
void FakePlaidBank::add_item(Item item) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(item));
}

// Applies to every item with that access token; nullopt clears the error.
void FakePlaidBank::set_error(const std::string& access_token, std::optional<std::string> error_code) {
    std::lock_guard lock(mu_);
    for (auto& item : items_)
        if (item.access_token == access_token) item.error_code = error_code;
}

// change runs with the bank's lock held, on the first item with that id only; false means no item
// has it.
bool FakePlaidBank::update_item(const std::string& item_id, const std::function<void(Item&)>& change) {
    std::lock_guard lock(mu_);
    for (auto& item : items_) {
        if (item.item_id != item_id) continue;
        change(item);
        return true;
    }
    return false;
}

std::optional<FakePlaidBank::Item> FakePlaidBank::item(const std::string& item_id) const {
    std::lock_guard lock(mu_);
    for (const auto& item : items_)
        if (item.item_id == item_id) return item;
    return std::nullopt;
}

// Returns a copy taken under the lock, so the caller can read it while requests go on.
std::vector<FakePlaidBank::LinkToken> FakePlaidBank::link_tokens() const {
    std::lock_guard lock(mu_);
    return link_tokens_;
}

std::vector<std::string> FakePlaidBank::removed() const {
    std::lock_guard lock(mu_);
    return removed_;
}

void FakePlaidBank::on_page(std::function<void(const std::string&, int)> hook) {
    std::lock_guard lock(mu_);
    page_hook_ = std::move(hook);
}

void FakePlaidBank::on_request(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard lock(mu_);
    request_hook_ = std::move(hook);
}

// Worked example, n = 100: month 1 + 100 % 12 = 5, day 1 + 100 % 28 = 17, amount 1.25 + 100 =
// 101.25, name "Purchase 3", merchant "Merchant 11". Days stay at 28 or below, so every date is
// valid.
std::vector<json> FakePlaidBank::transactions(const std::string& prefix, const std::string& account_id, int count) {
    std::vector<json> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        char date[11];
        std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + n % 12, 1 + n % 28);
        auto t = FakePlaid::transaction(prefix + std::to_string(n), account_id, 1.25 + n % 500, date,
                                        "Purchase " + std::to_string(n % 97));
        t["merchant_name"] = "Merchant " + std::to_string(n % 89);
        out.push_back(std::move(t));
    }
    return out;
}

// With 250 transactions, count 100 and cursor "page-2": from = 200, to = 250, has_more is false
// and next_cursor is "page-3". Cursor "page-3" then gives from = to = 250 with nothing more, so
// the cursor comes back unchanged.
Reply FakePlaidBank::sync_page(const Item& item, const json& body) {
    auto page = page_of(text_member(body, "cursor"));
    if (!page) return plaid_error(400, "INVALID_FIELD", "cursor not recognised");
    // count defaults to 100 when absent or not an integer.
    const int size = body.contains("count") && body["count"].is_number_integer() ? body["count"].get<int>() : 100;
    const int total = static_cast<int>(item.transactions.size());
    const int from = std::min(total, *page * size);
    const int to = std::min(total, from + size);
    json added = json::array();
    for (int n = from; n < to; ++n) added.push_back(item.transactions[static_cast<std::size_t>(n)]);
    const bool has_more = to < total;
    json reply = {{"added", std::move(added)},
                  {"modified", json::array()},
                  {"removed", json::array()},
                  {"has_more", has_more},
                  {"next_cursor", to == from && !has_more ? text_member(body, "cursor")
                                                          : "page-" + std::to_string(*page + 1)},
                  {"request_id", "req-bank-sync"}};
    // Accounts ride along in each page only for items that ask for it.
    if (item.accounts_in_pages) reply["accounts"] = item.accounts;
    return Reply::json(200, reply.dump());
}

Reply FakePlaidBank::answer(const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    // A body that is not a JSON object is refused before the lock is taken, and no hook sees it.
    if (!body.is_object()) return plaid_error(400, "INVALID_REQUEST", "body is not a JSON object");
    std::function<void(const std::string&, int)> page_hook;
    std::function<void(const std::string&, const std::string&)> request_hook;
    std::string item_id;
    std::string access_token;
    int page = -1;
    Reply reply;
    {
        std::lock_guard lock(mu_);
        if (request.path == "/link/token/create") {
            access_token = text_member(body, "access_token");
            // Tokens are numbered by count, so the third made is "link-bank-3"; the access token
            // is recorded only when one was sent.
            LinkToken made{"link-bank-" + std::to_string(link_tokens_.size() + 1),
                           access_token.empty() ? std::nullopt : std::optional<std::string>(access_token)};
            json token = {{"expiration", "2026-12-31T00:00:00Z"}, {"link_token", made.link_token},
                          {"request_id", "req-bank-link"}};
            link_tokens_.push_back(std::move(made));
            // Link token and exchange requests return from inside the lock, so neither hook is
            // called for them.
            return Reply::json(200, token.dump());
        }
        if (request.path == "/item/public_token/exchange") {
            const std::string public_token = text_member(body, "public_token");
            for (const auto& item : items_) {
                if (item.public_token != public_token) continue;
                // Exchanging makes a removed item answer again, so relinking with its public token
                // restores it.
                forgotten_.erase(item.access_token);
                json exchanged = {{"access_token", item.access_token}, {"item_id", item.item_id},
                                  {"request_id", "req-bank-exchange"}};
                return Reply::json(200, exchanged.dump());
            }
            return plaid_error(400, "INVALID_PUBLIC_TOKEN", "provided public token is in an invalid format");
        }
        access_token = text_member(body, "access_token");
        auto item = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& i) { return i.access_token == access_token; });
        // An unknown or missing access token gets 400 without calling either hook.
        if (item == items_.end()) return plaid_error(400, "INVALID_ACCESS_TOKEN", "provided access token is invalid");
        item_id = item->item_id;
        request_hook = request_hook_;
        // answer_item updates removed_ and forgotten_, so it runs under the lock.
        reply = answer_item(*item, request.path, body);
        // The page hook fires only for a sync that succeeded; the request hook fires for every
        // request that found an item, error replies included.
        if (request.path == "/transactions/sync" && reply.status == 200) {
            page_hook = page_hook_;
            page = page_of(text_member(body, "cursor")).value_or(-1);
        }
    }
    // Outside the lock: a hook may end the client, hold the reply, or look at the bank.
    if (page_hook) page_hook(access_token, page);
    // It runs after the page hook, with the item id captured under the lock.
    if (request_hook) request_hook(request.path, item_id);
    return reply;
}

// The order of checks matters. A forgotten token answers ITEM_NOT_FOUND on every path, including
// another remove. Remove ignores error_code, so an item in error can still be removed. error_code
// then covers every other path, and accounts_error_code only /accounts/get.
Reply FakePlaidBank::answer_item(const Item& item, const std::string& path, const json& body) {
    if (forgotten_.contains(item.access_token))
        return Reply::json(400, FakePlaid::documented_error("ITEM_NOT_FOUND").dump());
    if (path == "/item/remove") {
        // A refused removal leaves the item active and unrecorded.
        if (item.remove_error_code) return plaid_error(400, *item.remove_error_code, "the item cannot be removed");
        removed_.push_back(item.access_token);
        // removed_ records each successful removal in order; forgotten_ makes later calls fail
        // until an exchange.
        forgotten_.insert(item.access_token);
        return Reply::json(200, R"({"request_id":"req-bank-remove"})");
    }
    if (item.error_code) return Reply::json(400, FakePlaid::documented_error(*item.error_code).dump());
    if (path == "/accounts/get") {
        if (item.accounts_error_code)
            return Reply::json(400, FakePlaid::documented_error(*item.accounts_error_code).dump());
        json accounts = {{"accounts", item.accounts}, {"item", {{"item_id", item.item_id}}},
                         {"request_id", "req-bank-accounts"}};
        return Reply::json(200, accounts.dump());
    }
    if (path == "/transactions/recurring/get") {
        json streams = {{"inflow_streams", item.inflow_streams}, {"outflow_streams", item.outflow_streams},
                        {"request_id", "req-bank-recurring"}};
        return Reply::json(200, streams.dump());
    }
    if (path == "/transactions/sync") return sync_page(item, body);
    // Any other path gets 404, still after the error checks above.
    return plaid_error(404, "NOT_FOUND", "unknown endpoint");
}

}  // namespace tavolen::testing
