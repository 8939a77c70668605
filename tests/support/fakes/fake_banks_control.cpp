/*
 * Provides HTTP control routes that a test uses to shape and inspect the fake banks. answer()
 * routes every request by method and path. The POST routes add institutions and items to the fake
 * Plaid bank, change an item's accounts, streams and error codes, complete a Link flow, and arm or
 * release holds. The GET routes report the bank's and the SimpleFIN bridge's state, and the PUT
 * route replaces the bridge's account set. institutions_, guarded by mu_, maps each added item id
 * to its institution; it is the only place that keeps institution names and public tokens for
 * later routes. Errors are JSON objects with an "error" text, sent with status 400 or 404.
 */
#include "support/fakes/fake_banks_control.hpp"

#include <curl/curl.h>

#include <optional>

#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {
namespace {

using nlohmann::json;

Reply bad_request(const std::string& why) { return Reply::json(400, json{{"error", why}}.dump()); }
Reply not_found(const std::string& why) { return Reply::json(404, json{{"error", why}}.dump()); }
Reply ok(const json& body = json::object()) { return Reply::json(200, body.dump()); }

// A missing key or a value that is not a string gives the fallback, so {"item_id": 5} is treated
// like no item_id at all.
std::string text_or(const json& body, const char* key, const std::string& fallback) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A list of objects, each laid over `base(index, object)`: a test gives only
// the members it cares about.
template <typename Base>
std::optional<json> laid_over(const json& body, const char* key, Base base) {
    // An absent key gives an empty list rather than an error. A value that is not an array, or an
    // array holding any non-object, gives nullopt, which every caller turns into a 400 reply.
    auto it = body.find(key);
    if (it == body.end()) return json::array();
    if (!it->is_array()) return std::nullopt;
    json out = json::array();
    for (std::size_t n = 0; n < it->size(); ++n) {
        const json& given = (*it)[n];
        if (!given.is_object()) return std::nullopt;
        // The base is built from the element's position, and the given members then overwrite or
        // add to it. For example, two accounts {} and {"name":"Savings"} start from bases for
        // "acc-0" and "acc-1", and the second then takes the given name.
        json made = base(n, given);
        made.update(given, true);  // nested objects (balances) merge too
        out.push_back(std::move(made));
    }
    return out;
}

std::optional<json> accounts_of(const json& body) {
    return laid_over(body, "accounts", [](std::size_t n, const json&) {
        // Default account ids follow the position ("acc-0", "acc-1", ...), so the "acc-0" that
        // transactions and streams fall back to is the first listed account.
        return FakePlaid::account("acc-" + std::to_string(n), "Account " + std::to_string(n), 0);
    });
}

std::optional<json> streams_of(const json& body, const char* key) {
    return laid_over(body, key, [key](std::size_t n, const json& given) {
        // Stream ids carry the list's key, e.g. "inflow_streams-0". The account comes from the
        // element's own account_id, or "acc-0".
        return FakePlaid::stream(std::string(key) + "-" + std::to_string(n), text_or(given, "account_id", "acc-0"), 0);
    });
}

std::string form_escape(const std::string& text) {
    // A null result from curl_easy_escape gives an empty text; curl_free accepts that null.
    char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    curl_free(escaped);
    return out;
}

// An error code member: a text sets it, null clears it, absence keeps it.
bool take_code(const json& body, const char* key, std::optional<std::string>& code) {
    auto it = body.find(key);
    if (it == body.end()) return true;
    if (it->is_null()) {
        code.reset();
        return true;
    }
    // A number, list or object is rejected and leaves `code` as it was.
    if (!it->is_string()) return false;
    code = it->get<std::string>();
    return true;
}

}  // namespace

FakeBanksControl::FakeBanksControl(FakePlaidBank& bank, FakeSimplefin& bridge, std::chrono::milliseconds hold_limit)
    : bank_(bank), bridge_(bridge), holds_(bank, hold_limit), server_(FakeServer::Scheme::Http) {
    // answer() is installed as the server's fallback, so all routing happens in that one method.
    server_.set_fallback([this](const RecordedRequest& request) { return answer(request); });
}

void FakeBanksControl::release_holds() { holds_.release_all(); }

Reply FakeBanksControl::answer(const RecordedRequest& request) {
    // These three routes are matched before the POST-only check; the PUT route gets the raw body
    // text without the JSON-object check below.
    if (request.method == "GET" && request.path == "/plaid/state") return plaid_state();
    if (request.method == "GET" && request.path == "/simplefin/state") return simplefin_state();
    if (request.method == "PUT" && request.path == "/simplefin/accounts") return set_simplefin_accounts(request.body);
    if (request.method != "POST") return not_found("no route " + request.method + " " + request.path);
    // An empty body counts as {}. Parsing with exceptions off turns malformed JSON into a
    // discarded value, which is not an object and so gets a 400.
    const json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (!body.is_object()) return bad_request("the body is not a JSON object");
    if (request.path == "/plaid/institutions") return add_institution(body);
    if (request.path == "/plaid/link-complete") return complete_link(body);
    if (request.path == "/plaid/holds") return arm_hold(body);
    if (request.path == "/plaid/holds/release") return release_hold(body);
    constexpr std::string_view kItems = "/plaid/items/";
    // The rest of the path is the item id: "/plaid/items/item-ins_1" changes item "item-ins_1".
    if (request.path.starts_with(kItems)) return change_item(request.path.substr(kItems.size()), body);
    return not_found("no route POST " + request.path);
}

Reply FakeBanksControl::add_institution(const json& body) {
    const std::string institution_id = text_or(body, "institution_id", "");
    // institution_id is the only required member, and every other field defaults from it: "ins_1"
    // gives item "item-ins_1", tokens "public-ins_1" and "access-ins_1", and the name "ins_1".
    if (institution_id.empty()) return bad_request("institution_id is required");
    auto accounts = accounts_of(body);
    auto transactions = laid_over(body, "transactions", [](std::size_t n, const json& given) {
        return FakePlaid::transaction("txn-" + std::to_string(n), text_or(given, "account_id", "acc-0"), 0,
                                      "2026-01-01", "Purchase " + std::to_string(n));
    });
    auto inflow = streams_of(body, "inflow_streams");
    auto outflow = streams_of(body, "outflow_streams");
    // Every list is checked before any state changes, so a malformed request adds nothing.
    if (!accounts || !transactions || !inflow || !outflow)
        return bad_request("accounts, transactions and the streams must be lists of objects");

    FakePlaidBank::Item item;
    item.item_id = text_or(body, "item_id", "item-" + institution_id);
    item.public_token = text_or(body, "public_token", "public-" + institution_id);
    item.access_token = text_or(body, "access_token", "access-" + institution_id);
    item.accounts = std::move(*accounts);
    item.transactions.assign(transactions->begin(), transactions->end());
    item.inflow_streams = std::move(*inflow);
    item.outflow_streams = std::move(*outflow);
    // An absent error_code leaves the item's default in place.
    if (!take_code(body, "error_code", item.error_code)) return bad_request("error_code must be text or null");
    {
        std::lock_guard lock(mu_);
        // A duplicate item id is rejected under the lock before the bank sees the item.
        // plaid_state skips entries the bank does not hold yet, so the short gap before add_item
        // does not show.
        if (institutions_.contains(item.item_id)) return bad_request("item " + item.item_id + " exists already");
        institutions_[item.item_id] =
            Institution{institution_id, text_or(body, "institution_name", institution_id), item.public_token};
    }
    // The reply is built from the ids before the item is moved into the bank.
    json made = {{"item_id", item.item_id}, {"public_token", item.public_token}, {"access_token", item.access_token}};
    bank_.add_item(std::move(item));
    return ok(made);
}

Reply FakeBanksControl::change_item(const std::string& item_id, const json& body) {
    std::optional<json> accounts;
    // Only the members present in the body are replaced; absent ones keep the item's current
    // values.
    if (body.contains("accounts")) accounts = accounts_of(body);
    std::optional<json> inflow;
    if (body.contains("inflow_streams")) inflow = streams_of(body, "inflow_streams");
    std::optional<json> outflow;
    if (body.contains("outflow_streams")) outflow = streams_of(body, "outflow_streams");
    if ((body.contains("accounts") && !accounts) || (body.contains("inflow_streams") && !inflow) ||
        (body.contains("outflow_streams") && !outflow))
        return bad_request("accounts and the streams must be lists of objects");
    bool codes_ok = true;
    const bool found = bank_.update_item(item_id, [&](FakePlaidBank::Item& item) {
        if (accounts) item.accounts = std::move(*accounts);
        if (inflow) item.inflow_streams = std::move(*inflow);
        if (outflow) item.outflow_streams = std::move(*outflow);
        // error_code is taken first and && short-circuits, so a bad error_code leaves
        // remove_error_code untouched. Lists already replaced stay replaced even though the reply
        // is then a 400.
        codes_ok = take_code(body, "error_code", item.error_code) &&
                   take_code(body, "remove_error_code", item.remove_error_code);
    });
    if (!found) return not_found("no item " + item_id);
    if (!codes_ok) return bad_request("error_code and remove_error_code must be text or null");
    return ok();
}

// What Plaid's hosted Link page would redirect to once the user finished the
// flow of `link_token`: a new link names the institution chosen; an update
// flow returns the plain address, and the item's login works again.
Reply FakeBanksControl::complete_link(const json& body) {
    const std::string link_token = text_or(body, "link_token", "");
    std::optional<FakePlaidBank::LinkToken> token;
    // If two link tokens share this text, the later one in the bank's list wins.
    for (auto& t : bank_.link_tokens())
        if (t.link_token == link_token) token = t;
    if (!token) return not_found("no link token " + link_token);
    // A token that carries an access token belongs to an update flow for an existing item rather
    // than a new link.
    if (token->access_token) {
        std::string item_id;
        {
            std::lock_guard lock(mu_);
            // The item is found by matching its access token against every item this control
            // added.
            for (const auto& [id, institution] : institutions_)
                if (bank_.item(id) && bank_.item(id)->access_token == *token->access_token) item_id = id;
        }
        // Clearing error_code is what makes the item's login work again after the update flow.
        bank_.update_item(item_id, [](FakePlaidBank::Item& item) { item.error_code.reset(); });
        return ok({{"url", "tavolen://link-complete"}, {"item_id", item_id}});
    }
    const std::string institution_id = text_or(body, "institution_id", "");
    std::lock_guard lock(mu_);
    // The first entry whose institution id matches supplies the public token and name that the
    // redirect hands to the app.
    for (const auto& [item_id, institution] : institutions_) {
        if (institution.institution_id != institution_id) continue;
        // Each value is percent-encoded so that spaces or '&' in a name cannot break the query:
        // "First Bank" becomes "First%20Bank".
        std::string url = "tavolen://link-complete?public_token=" + form_escape(institution.public_token) +
                          "&institution_id=" + form_escape(institution.institution_id) +
                          "&institution_name=" + form_escape(institution.institution_name);
        return ok({{"url", url}, {"item_id", item_id}});
    }
    return not_found("no institution " + institution_id);
}

Reply FakeBanksControl::arm_hold(const json& body) {
    const std::string item_id = text_or(body, "item_id", "");
    const std::string path = text_or(body, "path", "");
    // Only the path's leading '/' is checked here; an unknown item is then reported as a 404.
    if (!path.starts_with('/')) return bad_request("path must be a Plaid path such as /accounts/get");
    if (!bank_.item(item_id)) return not_found("no item " + item_id);
    // arm() refuses a second hold on the same item and path.
    if (!holds_.arm(item_id, path)) return bad_request("a hold of " + path + " for " + item_id + " is armed already");
    return ok();
}

Reply FakeBanksControl::release_hold(const json& body) {
    const std::string item_id = text_or(body, "item_id", "");
    const std::string path = text_or(body, "path", "");
    auto released = holds_.release(item_id, path);
    // Nothing armed gives nullopt; the message notes that a hold also ends on its own once a reply
    // has been held for the limit.
    if (!released)
        return not_found("no hold of " + path + " for " + item_id + " is armed (a reply held for " +
                         std::to_string(holds_.limit().count()) + " ms ends its hold)");
    return ok({{"released", *released}});
}

Reply FakeBanksControl::plaid_state() const {
    json items = json::array();
    std::map<std::string, std::string> item_of_access;
    {
        std::lock_guard lock(mu_);
        for (const auto& [item_id, institution] : institutions_) {
            auto item = bank_.item(item_id);
            if (!item) continue;
            // Removed items and update-flow link tokens are known by access token, so this map
            // translates them back to item ids.
            item_of_access[item->access_token] = item_id;
            auto code = [](const std::optional<std::string>& c) { return c ? json(*c) : json(nullptr); };
            items.push_back({{"item_id", item_id},
                             {"institution_id", institution.institution_id},
                             {"institution_name", institution.institution_name},
                             {"error_code", code(item->error_code)},
                             {"remove_error_code", code(item->remove_error_code)}});
        }
    }
    json removed = json::array();
    // operator[] gives "" for an access token that no item added here had, so such a removal shows
    // as an empty id.
    for (const auto& access_token : bank_.removed()) removed.push_back(item_of_access[access_token]);
    json tokens = json::array();
    for (const auto& t : bank_.link_tokens())
        tokens.push_back({{"link_token", t.link_token},
                          {"item_id", t.access_token ? json(item_of_access[*t.access_token]) : json(nullptr)}});
    json requests = json::object();
    // Counts requests per path: two calls to /accounts/get give {"/accounts/get": 2}; value()
    // supplies 0 the first time a path is seen.
    for (const auto& r : bank_.server().requests()) requests[r.path] = requests.value(r.path, 0) + 1;
    return ok({{"items", std::move(items)},
               {"removed_item_ids", std::move(removed)},
               {"link_tokens", std::move(tokens)},
               {"requests", std::move(requests)},
               {"holds", holds_.state()}});
}

Reply FakeBanksControl::set_simplefin_accounts(const std::string& body) {
    const json parsed = json::parse(body, nullptr, false);
    // Only the object shape and an "accounts" member are checked; the original text, not the
    // parsed value, is what the bridge stores.
    if (!parsed.is_object() || !parsed.contains("accounts"))
        return bad_request("the body must be a SimpleFIN account set: {\"errors\":[],\"accounts\":[...]}");
    bridge_.set_accounts_body(body);
    return ok();
}

Reply FakeBanksControl::simplefin_state() const {
    // accounts_requests counts only the requests to the bridge's accounts path.
    return ok({{"claims", bridge_.claims()},
               {"accounts_requests", bridge_.server().requests_to(FakeSimplefin::kAccountsPath).size()}});
}

}  // namespace tavolen::testing
