#pragma once
// A fake Plaid that keeps state, for tests that link items and sync them more
// than once: each item is found by its public token at the exchange and by
// its access token afterwards, and its transactions are served in cursor
// pages ("" -> page 0, "page-N" -> page N), so a sync that stopped half-way
// resumes where its stored cursor points. Transactions added to an item after
// a sync are served from the stored cursor on only when the pages before
// were full. Accounts added to an item (update_item) are what Plaid answers
// once the holder shares another account. Replies scripted on plaid() still
// come first.
//
//   FakePlaidBank bank;
//   bank.add_item({.public_token = "public-1", .access_token = "access-1", .item_id = "item-1",
//                  .accounts = {FakePlaid::account("acc-1", "Checking", 10)},
//                  .transactions = FakePlaidBank::transactions("t1-", "acc-1", 250)});

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fakes/fake_plaid.hpp"

namespace tavolen::testing {

class FakePlaidBank {
public:
    struct Item {
        std::string public_token;
        std::string access_token;
        std::string item_id;
        nlohmann::json accounts = nlohmann::json::array();
        std::vector<nlohmann::json> transactions;
        // Every call for this item then fails with HTTP 400 and Plaid's documented
        // error body for this code (FakePlaid::documented_error).
        std::optional<std::string> error_code;
        // /transactions/recurring/get answers these streams.
        nlohmann::json inflow_streams = nlohmann::json::array();
        nlohmann::json outflow_streams = nlohmann::json::array();
        // /item/remove then fails with HTTP 400 and this error code.
        std::optional<std::string> remove_error_code;
        // /accounts/get alone then fails with HTTP 400 and this error code.
        std::optional<std::string> accounts_error_code;
        // Transaction pages carry the item's accounts, as Plaid's do; false
        // leaves the member out, as replies of older API versions did.
        bool accounts_in_pages = true;
    };

    // A link token as /link/token/create handed it out: for an update flow,
    // the access token of the item it re-authenticates.
    struct LinkToken {
        std::string link_token;
        std::optional<std::string> access_token;
    };

    explicit FakePlaidBank(FakeServer::Scheme scheme = FakeServer::Scheme::Http);

    FakePlaid& plaid() { return plaid_; }
    FakeServer& server() { return plaid_.server(); }
    std::string base_url() const { return plaid_.server().base_url(); }

    void add_item(Item item);
    void set_error(const std::string& access_token, std::optional<std::string> error_code);
    // Changes the item found by its item id; false when there is none.
    bool update_item(const std::string& item_id, const std::function<void(Item&)>& change);
    std::optional<Item> item(const std::string& item_id) const;
    std::vector<LinkToken> link_tokens() const;
    // Access tokens sent to /item/remove, in arrival order. As at Plaid, a
    // removed item's token is refused afterwards with ITEM_NOT_FOUND, until
    // its public token is exchanged again.
    std::vector<std::string> removed() const;
    // Called on the server's thread after a transactions page is chosen and
    // before it is sent: the item's access token and the page number.
    void on_page(std::function<void(const std::string& access_token, int page)> hook);
    // Called on the server's thread for every request of a known item after
    // its reply is chosen and before it is sent: the path ("/accounts/get")
    // and the item's id. A hook that blocks holds that reply, as a slow Plaid
    // would; it runs outside the bank's lock, so other requests go on.
    void on_request(std::function<void(const std::string& path, const std::string& item_id)> hook);

    // `count` added transactions "{prefix}{n}" of one account, dated in 2026.
    static std::vector<nlohmann::json> transactions(const std::string& prefix, const std::string& account_id,
                                                    int count);

private:
    Reply answer(const RecordedRequest& request);
    Reply sync_page(const Item& item, const nlohmann::json& body);
    // The reply to a request of a known item; called with mu_ held.
    Reply answer_item(const Item& item, const std::string& path, const nlohmann::json& body);

    mutable std::mutex mu_;
    std::vector<Item> items_;               // guarded by mu_
    std::vector<std::string> removed_;      // guarded by mu_
    std::set<std::string> forgotten_;       // guarded by mu_; access tokens removed and not exchanged since
    std::function<void(const std::string&, int)> page_hook_;  // guarded by mu_
    std::function<void(const std::string&, const std::string&)> request_hook_;  // guarded by mu_
    std::vector<LinkToken> link_tokens_;    // guarded by mu_
    // Last, so that it is destroyed first: its threads stop answering before
    // the state its handler reads goes away.
    FakePlaid plaid_;
};

}  // namespace tavolen::testing
