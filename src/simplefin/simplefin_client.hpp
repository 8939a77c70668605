#pragma once
// The SimpleFIN client: claims the long-lived access URL once with the
// setup token, keeps it in the store (kv_store "simplefin_access_url", beside
// the digest of the token it belongs to), fetches the account set from it and
// writes the accounts as investment accounts with the source "simplefin".
// Copies share the HTTP client and the claim state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.hpp"
#include "db/pool.hpp"
#include "error/app_error.hpp"
#include "http/http_client.hpp"
#include "simplefin/account_set.hpp"

namespace tavolen::simplefin {

struct AccountSync {
    std::uint64_t accounts = 0;
    std::vector<std::string> messages;
};

class SimplefinClient {
public:
    static constexpr std::string_view kAccessUrlKey = "simplefin_access_url";
    // The digest (setup_token.hpp) of the setup token the stored access URL
    // was claimed with, written with it, or by the first unlock that finds a
    // URL an earlier build stored without it (follow_setup_token). A URL
    // without one is used with any token.
    static constexpr std::string_view kAccessUrlTokenKey = "simplefin_access_url_token";
    // The setup token the store last learnt of (its digest): saved while the
    // store was open, or found in the keyring by an unlock. A claim stores
    // its access URL only if this row is still what it was when the claim
    // began: a token saved later wins over a claim still running.
    static constexpr std::string_view kTokenDigestKey = "simplefin_setup_token_digest";

    // What saving a new setup token does to the store, in one transaction:
    // the access URL of the previous token goes and the new token is recorded.
    static Result<void, db::DbError> forget_access_url(db::Pool& pool, std::string_view new_setup_token);
    // What an unlock does with the keyring's setup token, which may have been
    // saved while the store was closed, in one transaction: an access URL
    // claimed with another token goes (this one is claimed at the next sync),
    // one claimed with this token is bound to it, and the token is recorded.
    // Answers whether a URL went.
    static Result<bool, db::DbError> follow_setup_token(db::Pool& pool, std::string_view setup_token);
    // Marks this client and its copies as replaced by a newer token, before
    // forget_access_url: a copy that has not begun its claim yet claims nothing.
    void retire() const { shared_->replaced = true; }

    explicit SimplefinClient(std::string setup_token);
    // Another transport: the fake bridge of the tests.
    static SimplefinClient with_transport(std::string setup_token, http::HttpClient http);

    const std::string& setup_token() const { return setup_token_; }

    // The stored access URL, or one claimed now and stored. A URL stored for
    // another token is refused, never used nor replaced here: only the
    // session knows which token is the keyring's (follow_setup_token).
    AppResult<std::string> access_url(db::Pool& pool) const;
    // Fetches the account set and writes it; answers the number of accounts
    // written and the bridge's messages for the user (account_set.hpp), which
    // stop nothing: the accounts of the reply are written all the same.
    AppResult<AccountSync> sync(db::Pool& pool, std::string_view user_id) const;
    // The number of accounts that sync() wrote.
    AppResult<std::uint64_t> sync_accounts(db::Pool& pool, std::string_view user_id) const;
    // Writes in transactions of 500 accounts in reply order; a failure keeps
    // the batches written before it and rolls back its own.
    AppResult<std::uint64_t> upsert_accounts(db::Pool& pool, std::string_view user_id,
                                             const std::vector<SimplefinAccount>& accounts) const;

    // The network halves of the above, usable without a store.
    AppResult<std::string> claim_access_url() const;
    AppResult<SimplefinAccountSet> fetch_accounts(std::string_view access_url) const;

private:
    struct Shared {
        // Held across read-claim-store, so two syncs never spend the one-time
        // token twice. The claim is one request, ended by the HTTP client's
        // bound on a whole request, so no sync waits here longer than that.
        Mutex claim_mu;
        // A claimed access URL whose storing failed; stored at the next sync.
        std::optional<std::string> unsaved_access_url GUARDED_BY(claim_mu);
        std::atomic<bool> replaced{false};
    };

    SimplefinClient(std::string setup_token, http::HttpClient http);

    std::string setup_token_;
    http::HttpClient http_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::simplefin
