#include "simplefin/simplefin_client.hpp"

#include <algorithm>

#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "log/log.hpp"
#include "simplefin/bridge.hpp"
#include "simplefin/earlier_digests.hpp"
#include "simplefin/setup_token.hpp"

namespace tavolen::simplefin {
namespace {

constexpr std::string_view kTarget = "tavolen::simplefin";

struct AccountId {
    std::string id;
    static Result<AccountId, db::DbError> from_row(const db::Row& row) { return AccountId{TRY(row.text("id"))}; }
};

constexpr const char* kUpsertValue =
    "INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

// The SimpleFIN rows of kv_store, read in one statement so that they belong
// together.
struct StoredAccess {
    std::optional<std::string> url;
    std::optional<std::string> url_token;  // the digest of the token `url` was claimed with
    std::optional<std::string> record;     // the digest of the last token saved

    static Result<StoredAccess, db::DbError> from_row(const db::Row& row) {
        return StoredAccess{TRY(row.optional_text("url")), TRY(row.optional_text("url_token")),
                            TRY(row.optional_text("record"))};
    }
    // A URL stored before URLs carried their token's digest belongs to any token.
    bool url_belongs_to(const std::string& digest) const { return url && (!url_token || *url_token == digest); }
};

template <typename Source>
Result<StoredAccess, db::DbError> stored_access(Source& source) {
    return source.template fetch_one<StoredAccess>(
        "SELECT (SELECT value FROM kv_store WHERE key = ?) AS url, (SELECT value FROM kv_store WHERE key = ?) AS "
        "url_token, (SELECT value FROM kv_store WHERE key = ?) AS record",
        std::string(SimplefinClient::kAccessUrlKey), std::string(SimplefinClient::kAccessUrlTokenKey),
        std::string(SimplefinClient::kTokenDigestKey));
}

Result<void, db::DbError> delete_access_url(db::Connection& conn) {
    TRY(conn.execute("DELETE FROM kv_store WHERE key IN (?, ?)", std::string(SimplefinClient::kAccessUrlKey),
                     std::string(SimplefinClient::kAccessUrlTokenKey)));
    return {};
}

Result<void, db::DbError> record_token(db::Connection& conn, const std::string& digest) {
    TRY(conn.execute(kUpsertValue, std::string(SimplefinClient::kTokenDigestKey), digest, now_rfc3339()));
    return {};
}

// Whether the stored access URL was claimed with this token, as far as the
// store can tell. A URL an earlier build stored may carry an older form of
// the digest, or none: then the token record of that build, which named the
// token a claim had to be made with, tells. With neither the URL is taken to
// be the keyring's token's, as every build before took it.
bool claimed_with(const StoredAccess& stored, std::string_view setup_token) {
    if (stored.url_token) return is_digest_of(*stored.url_token, setup_token);
    return !stored.record || is_digest_of(*stored.record, setup_token);
}

AppError token_replaced() {
    return AppError::internal("SimpleFIN: the setup token was replaced during the sync; the new token is claimed "
                              "at the next sync");
}

AppError url_of_another_token() {
    return AppError::internal("SimpleFIN: the stored access URL was claimed with another setup token");
}

// Writes the access URL with its token's digest unless another token was
// saved since the claim began (the token record is no longer `record`); the
// check and the write share one write transaction, so a token saved at the
// same moment either comes after (and removes the URL) or wins. Answers
// false when replaced.
Result<bool, db::DbError> store_access_url(db::Pool& pool, const std::string& url, const std::string& digest,
                                           const std::optional<std::string>& record) {
    auto conn = TRY(pool.acquire());
    auto tx = TRY(conn->begin_immediate());
    if (TRY(stored_access(*conn)).record != record) return false;
    const std::string now = now_rfc3339();
    TRY(conn->execute(kUpsertValue, std::string(SimplefinClient::kAccessUrlKey), url, now));
    TRY(conn->execute(kUpsertValue, std::string(SimplefinClient::kAccessUrlTokenKey), digest, now));
    TRY(tx.commit());
    return true;
}

// The two figures of one account as read. The protocol omits
// `available-balance` when it equals the balance, so an absent one is the
// balance; none is a figure that could not be read.
struct Balances {
    std::optional<double> current;
    std::optional<double> available;

    static Balances of(const SimplefinAccount& a) {
        Balances b;
        b.current = parse_balance(a.balance);
        b.available = a.available_balance ? parse_balance(*a.available_balance) : b.current;
        return b;
    }
    bool complete() const { return current && available; }
};

// Accounts written per transaction: a commit each would make a large reply
// wait on the disk once per account, one for the whole reply would hold the
// store's write lock for as long as the reply is large.
constexpr std::size_t kAccountsPerTransaction = 500;

// One account's lookup and write, inside the caller's immediate transaction,
// so that two syncs at once cannot both miss the row and both insert it. The
// lookup reads the index on plaid_account_id, so a reply's accounts take time
// in proportion to their number.
Result<void, db::DbError> upsert_one(db::Connection& conn, std::string_view user_id, const SimplefinAccount& a,
                                     const std::string& now) {
    const std::string institution = a.org.name ? *a.org.name : a.org.domain ? *a.org.domain : "Unknown Institution";
    const Balances balances = Balances::of(a);

    auto existing = TRY(conn.fetch_optional<AccountId>(
        "SELECT id FROM accounts WHERE plaid_account_id = ? ORDER BY created_at LIMIT 1", a.id));
    if (existing) {
        // An unreadable figure must not wipe a good one (net worth would
        // silently lose the account): each keeps its stored value on its own.
        // The value itself is never logged.
        if (!balances.complete())
            log::warn(kTarget, "SimpleFIN balance unreadable; keeping the stored balance", {{"account_id", a.id}});
        TRY(conn.execute(
            "UPDATE accounts SET name = ?, institution_name = ?, current_balance = COALESCE(?, current_balance), "
            "available_balance = COALESCE(?, available_balance), currency_code = ?, updated_at = ? WHERE id = ?",
            a.name, institution, balances.current, balances.available, a.currency, now, existing->id));
    } else {
        TRY(conn.execute(
            "INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, official_name, type, subtype, mask, "
            "institution_name, current_balance, available_balance, currency_code, source, user_id, created_at, "
            "updated_at) VALUES (?, ?, NULL, ?, NULL, 'investment', 'brokerage', NULL, ?, ?, ?, ?, 'simplefin', ?, "
            "?, ?)",
            new_uuid_v4(), a.id, a.name, institution, balances.current, balances.available, a.currency,
            std::string(user_id), now, now));
    }
    return {};
}

// Accounts [from, to) of the reply in one immediate transaction.
Result<void, db::DbError> upsert_batch(db::Connection& conn, std::string_view user_id,
                                       const std::vector<SimplefinAccount>& accounts, std::size_t from,
                                       std::size_t to, const std::string& now) {
    auto tx = TRY(conn.begin_immediate());
    for (std::size_t i = from; i < to; ++i) TRY(upsert_one(conn, user_id, accounts[i], now));
    return tx.commit();
}

}  // namespace

SimplefinClient::SimplefinClient(std::string setup_token)
    : SimplefinClient(std::move(setup_token), http::HttpClient()) {}

SimplefinClient::SimplefinClient(std::string setup_token, http::HttpClient http)
    : setup_token_(std::move(setup_token)), http_(std::move(http)), shared_(std::make_shared<Shared>()) {}

SimplefinClient SimplefinClient::with_transport(std::string setup_token, http::HttpClient http) {
    return SimplefinClient(std::move(setup_token), std::move(http));
}

AppResult<std::string> SimplefinClient::claim_access_url() const {
    return simplefin::claim_access_url(http_, setup_token_);
}

AppResult<SimplefinAccountSet> SimplefinClient::fetch_accounts(std::string_view access_url) const {
    return simplefin::fetch_accounts(http_, access_url);
}

Result<void, db::DbError> SimplefinClient::forget_access_url(db::Pool& pool, std::string_view new_setup_token) {
    auto conn = TRY(pool.acquire());
    auto tx = TRY(conn->begin_immediate());
    TRY(delete_access_url(*conn));
    TRY(record_token(*conn, token_digest(new_setup_token)));
    return tx.commit();
}

Result<bool, db::DbError> SimplefinClient::follow_setup_token(db::Pool& pool, std::string_view setup_token) {
    const std::string digest = token_digest(setup_token);
    auto conn = TRY(pool.acquire());
    auto tx = TRY(conn->begin_immediate());
    const StoredAccess stored = TRY(stored_access(*conn));
    const bool foreign = stored.url && !claimed_with(stored, setup_token);
    if (foreign) {
        TRY(delete_access_url(*conn));
    } else if (stored.url && stored.url_token != digest) {
        // Decided once: from now on the URL is this token's, in today's form.
        TRY(conn->execute(kUpsertValue, std::string(kAccessUrlTokenKey), digest, now_rfc3339()));
    }
    // A claim of another token still running (begun before a lock) must not
    // store its URL after this.
    if (stored.record != digest) TRY(record_token(*conn, digest));
    TRY(tx.commit());
    return foreign;
}

AppResult<std::string> SimplefinClient::access_url(db::Pool& pool) const {
    MutexLock lock(shared_->claim_mu);
    const std::string digest = token_digest(setup_token_);
    // The record first, then the mark: a token saved after this read changes
    // the record (the store below refuses), one saved before it has marked
    // this client already (retire() comes before forget_access_url()).
    const StoredAccess stored = TRY(stored_access(pool));
    if (stored.url_belongs_to(digest)) return *stored.url;
    if (shared_->replaced) return fail(token_replaced());
    // Only a copy of a client the session has replaced, or one that an
    // unlock could not bring in step with the keyring, meets another token's
    // URL: it must not sync that connection in this token's name, nor
    // replace a URL that cannot be claimed again.
    if (stored.url) return fail(url_of_another_token());

    std::string access;
    if (shared_->unsaved_access_url) {
        access = *shared_->unsaved_access_url;
    } else {
        access = TRY(claim_access_url());
    }
    auto saved = store_access_url(pool, access, digest, stored.record);
    if (!saved) {
        // The token cannot be claimed twice: keep the URL rather than lose it.
        shared_->unsaved_access_url = access;
        log::warn(kTarget, "Failed to persist SimpleFIN access URL; kept for the next sync (non-fatal)",
                  {{"error", saved.error().display()}});
        return access;
    }
    shared_->unsaved_access_url.reset();
    if (!*saved) {
        log::warn(kTarget, "SimpleFIN setup token replaced during the claim; its access URL is not stored");
        return fail(token_replaced());
    }
    log::info(kTarget, "SimpleFIN access URL claimed and persisted");
    return access;
}

AppResult<AccountSync> SimplefinClient::sync(db::Pool& pool, std::string_view user_id) const {
    const std::string access = TRY(access_url(pool));
    SimplefinAccountSet set = TRY(fetch_accounts(access));
    for (const auto& text : set.errors)
        log::warn(kTarget, "SimpleFIN server reported an error", {{"simplefin_error", text}});
    const std::uint64_t count = TRY(upsert_accounts(pool, user_id, set.accounts));
    log::info(kTarget, "SimpleFIN account sync complete", {{"count", count}});
    return AccountSync{count, std::move(set.errors)};
}

AppResult<std::uint64_t> SimplefinClient::sync_accounts(db::Pool& pool, std::string_view user_id) const {
    return TRY(sync(pool, user_id)).accounts;
}

AppResult<std::uint64_t> SimplefinClient::upsert_accounts(db::Pool& pool, std::string_view user_id,
                                                          const std::vector<SimplefinAccount>& accounts) const {
    const std::string now = now_rfc3339();
    std::uint64_t written = 0;
    // A failure rolls back its own batch only; the batches before it stay written.
    for (std::size_t from = 0; from < accounts.size(); from += kAccountsPerTransaction) {
        const std::size_t to = std::min(accounts.size(), from + kAccountsPerTransaction);
        auto conn = TRY(pool.acquire());
        TRY(upsert_batch(*conn, user_id, accounts, from, to, now));
        written += to - from;
    }
    return written;
}

}  // namespace tavolen::simplefin
