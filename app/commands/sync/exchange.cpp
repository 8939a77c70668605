// exchange_public_token: trades the public token for the item's access token,
// refuses an institution that is already linked, stores the item and its
// chosen accounts in one transaction and starts the item's first sync.
//
// Everything after the exchange either commits whole or leaves nothing: an
// item stored without its accounts would have its transactions skipped and
// its cursor stored, and would block its bank as a duplicate. A link refused
// or failed after the exchange also removes the new item at Plaid, so no live
// item is left there that nobody can remove.
#include <algorithm>
#include <set>

#include "commands/frame/guard.hpp"
#include "commands/sync/sync_commands.hpp"
#include "common/time_format.hpp"
#include "common/uuid.hpp"
#include "db/pool.hpp"
#include "lib/app.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "plaid/plaid_client.hpp"
#include "sync/account_insert.hpp"

namespace tavolen_lib::commands::sync {
namespace log = tavolen::log;
using tavolen::models::Account;
using tavolen::plaid::PlaidAccount;
namespace {

constexpr std::size_t kTokenPrefixChars = 12;

// The first `count` characters (not bytes) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

struct ExistingItem {
    std::string item_id;
    std::optional<std::string> institution_name;
    static tavolen::Result<ExistingItem, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return ExistingItem{TRY(row.text("item_id")), TRY(row.optional_text("institution_name"))};
    }
};

struct RowId {
    std::string id;
    static tavolen::Result<RowId, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return RowId{TRY(row.text("id"))};
    }
};

struct LinkRequest {
    const std::optional<std::string>& institution_id;
    const std::optional<std::string>& institution_name;
    const std::optional<std::vector<std::string>>& selected_account_ids;
};

CommandError text_error(std::string prefix, const tavolen::db::DbError& error) {
    return CommandError(std::move(prefix) + error.display());
}

// The duplicate rule: an institution id already stored, whatever its item's
// status, refuses the link with the best name known for it.
template <typename Queries>
CommandResult<void> refuse_duplicate(Queries& db, const LinkRequest& request) {
    if (!request.institution_id) return {};
    auto existing = db.template fetch_optional<ExistingItem>(
        "SELECT item_id, institution_name FROM plaid_items WHERE institution_id = ? LIMIT 1", *request.institution_id);
    if (!existing) return tavolen::fail(text_error("DB error checking duplicate institution: ", existing.error()));
    if (!*existing) return {};
    const std::string name = (*existing)->institution_name ? *(*existing)->institution_name
                             : request.institution_name ? *request.institution_name
                                                        : *request.institution_id;
    log::warn(kLogTarget, "Duplicate institution detected \u2014 rejecting second link",
              {{"institution_id", *request.institution_id}, {"existing_item_id", (*existing)->item_id}});
    return tavolen::fail(CommandError("DUPLICATE_INSTITUTION:" + name));
}

// Plaid's accounts in Plaid's order, or only the selected ones when a
// selection is given; an id that matches nothing is ignored.
std::vector<PlaidAccount> select_accounts(std::vector<PlaidAccount> accounts, const LinkRequest& request) {
    if (!request.selected_account_ids || request.selected_account_ids->empty()) return accounts;
    log::info(kLogTarget, "Filtering to user-selected accounts",
              {{"selected", request.selected_account_ids->size()}, {"total", accounts.size()}});
    const std::set<std::string, std::less<>> wanted(request.selected_account_ids->begin(),
                                                    request.selected_account_ids->end());
    std::erase_if(accounts, [&](const PlaidAccount& a) { return !wanted.contains(a.account_id); });
    return accounts;
}

CommandResult<void> insert_item(tavolen::db::Connection& conn, const tavolen::plaid::ExchangeResponse& exchanged,
                                const LinkRequest& request) {
    const std::string now = tavolen::now_rfc3339();
    auto inserted = conn.execute(
        "INSERT INTO plaid_items (id, item_id, access_token, institution_id, institution_name, status, user_id, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'active', ?, ?, ?)",
        tavolen::new_uuid_v4(), exchanged.item_id, exchanged.access_token, request.institution_id,
        request.institution_name, std::string(tavolen::LOCAL_USER_ID), now, now);
    if (!inserted) return tavolen::fail(text_error("Failed to store PlaidItem: ", inserted.error()));
    return {};
}

// Looks the account up by Plaid's id, updates or inserts it, and reads the row back.
CommandResult<Account> store_account(tavolen::db::Connection& conn, const PlaidAccount& a, const std::string& item_id,
                                     const LinkRequest& request) {
    const std::string now = tavolen::now_rfc3339();
    auto existing = conn.fetch_optional<RowId>("SELECT id FROM accounts WHERE plaid_account_id = ?", a.account_id);
    if (!existing) return tavolen::fail(text_error("DB error checking account: ", existing.error()));
    std::string id;
    if (*existing) {
        id = (*existing)->id;
        auto updated = conn.execute(
            "UPDATE accounts SET plaid_item_id = ?, name = ?, official_name = ?, type = ?, subtype = ?, mask = ?, "
            "institution_name = ?, current_balance = ?, available_balance = ?, currency_code = ?, updated_at = ? "
            "WHERE id = ?",
            item_id, a.name, a.official_name, a.type, a.subtype, a.mask, request.institution_name, a.balances.current,
            a.balances.available, a.balances.currency_code(), now, id);
        if (!updated) return tavolen::fail(text_error("DB error updating account: ", updated.error()));
    } else {
        auto inserted = tavolen::sync::insert_account(conn, a, {item_id, request.institution_name, now});
        if (!inserted) return tavolen::fail(text_error("DB error inserting account: ", inserted.error()));
        id = std::move(inserted).value();
    }
    auto stored = conn.fetch_one<Account>("SELECT * FROM accounts WHERE id = ?", id);
    if (!stored) return tavolen::fail(text_error("DB error fetching account: ", stored.error()));
    return std::move(stored).value();
}

// The item row and its accounts, all in one transaction.
CommandResult<std::vector<Account>> store_link(tavolen::db::Pool& pool,
                                               const tavolen::plaid::ExchangeResponse& exchanged,
                                               const std::vector<PlaidAccount>& accounts, const LinkRequest& request) {
    auto conn = pool.acquire();
    if (!conn) return tavolen::fail(text_error("Failed to store PlaidItem: ", conn.error()));
    // The write lock from the start: the duplicate check and the writes see
    // no other link in between.
    auto tx = (*conn)->begin_immediate();
    if (!tx) return tavolen::fail(text_error("Failed to store PlaidItem: ", tx.error()));
    // Another link of the same institution may have committed since the first check.
    TRY(refuse_duplicate(**conn, request));
    TRY(insert_item(**conn, exchanged, request));
    std::vector<Account> stored;
    stored.reserve(accounts.size());
    for (const auto& account : accounts)
        stored.push_back(TRY(store_account(**conn, account, exchanged.item_id, request)));
    if (auto committed = tx->commit(); !committed)
        return tavolen::fail(text_error("Failed to store PlaidItem: ", committed.error()));
    return stored;
}

CommandResult<std::vector<Account>> link_item(tavolen::db::Pool& pool, const tavolen::plaid::PlaidClient& plaid,
                                              const tavolen::plaid::ExchangeResponse& exchanged,
                                              const LinkRequest& request) {
    TRY(refuse_duplicate(pool, request));
    auto fetched = plaid.get_accounts(exchanged.access_token);
    if (!fetched) return tavolen::fail(CommandError("Plaid get_accounts failed: " + fetched.error().display()));
    return store_link(pool, exchanged, select_accounts(std::move(fetched).value(), request), request);
}

struct ItemExists {
    bool exists;
    static tavolen::Result<ItemExists, tavolen::db::DbError> from_row(const tavolen::db::Row& row) {
        return ItemExists{TRY(row.boolean("e"))};
    }
};

// Best effort: a failure is only a warning. An item id that the store already
// holds is someone's live item (Plaid answered an item twice), never removed.
void remove_refused_item(tavolen::db::Pool& pool, const tavolen::plaid::PlaidClient& plaid,
                         const tavolen::plaid::ExchangeResponse& exchanged) {
    auto stored = pool.fetch_one<ItemExists>("SELECT EXISTS(SELECT 1 FROM plaid_items WHERE item_id = ?) AS e",
                                             exchanged.item_id);
    if (!stored || stored->exists) {
        log::warn(kLogTarget, "Refused link's item kept at Plaid: it may be stored already (non-fatal)",
                  {{"item_id", exchanged.item_id},
                   {"error", stored ? std::string("item id already stored") : stored.error().display()}});
        return;
    }
    if (auto removed = plaid.remove_item(exchanged.access_token); !removed) {
        log::warn(kLogTarget, "Failed to remove refused link's item at Plaid (non-fatal)",
                  {{"item_id", exchanged.item_id}, {"error", removed.error().display()}});
        return;
    }
    log::info(kLogTarget, "Refused link's item removed at Plaid", {{"item_id", exchanged.item_id}});
}

}  // namespace

CommandResult<std::vector<Account>> exchange_public_token(
    App& app, const std::string& public_token, const std::optional<std::string>& institution_id,
    const std::optional<std::string>& institution_name,
    const std::optional<std::vector<std::string>>& selected_account_ids) {
    log::info(kLogTarget, "exchange_public_token called",
              {{"token_prefix", first_chars(public_token, kTokenPrefixChars)}});
    auto session = TRY(require_unlocked_with_plaid(app));
    auto exchanged = session.plaid.exchange_public_token(public_token);
    if (!exchanged)
        return tavolen::fail(CommandError("Plaid exchange_public_token failed: " + exchanged.error().display()));

    const LinkRequest request{institution_id, institution_name, selected_account_ids};
    auto stored = link_item(*session.pool, session.plaid, *exchanged, request);
    if (!stored) {
        remove_refused_item(*session.pool, session.plaid, *exchanged);
        return tavolen::fail(std::move(stored).error());
    }
    log::info(kLogTarget, "Plaid token exchanged and accounts stored",
              {{"item_id", exchanged->item_id}, {"accounts_stored", stored->size()}});

    log::info(kLogTarget, "Triggering initial transaction sync", {{"item_id", exchanged->item_id}});
    start_initial_sync(app, session.pool, session.plaid, exchanged->item_id);
    return std::move(stored).value();
}

}  // namespace tavolen_lib::commands::sync
