/*
 * Inserts the rows the insight queries read into the encrypted test store, each through exec with
 * bound parameters and a fresh version-4 UUID as id. Transactions and streams all hang off one
 * account made on first need by default_account, so a store given only streams still has the
 * account they refer to. The user-row helpers act on the seeded local user's row.
 */
#include "seeded_store.hpp"

#include "common/uuid.hpp"

namespace tavolen::testing {

std::string SeededStore::add_account(const std::string& type, std::optional<double> available,
                                     std::optional<double> current, const std::string& user,
                                     const std::string& source) {
    std::string id = new_uuid_v4();
    // Creation and update times are fixed text, the same for every seeded account.
    exec("INSERT INTO accounts (id, name, type, current_balance, available_balance, created_at, updated_at, user_id, "
         "source) VALUES (?, ?, ?, ?, ?, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00', ?, ?)",
         {id, "Account " + type, type, current, available, user, source});
    return id;
}

const std::string& SeededStore::default_account() {
    // Made once: a local-user credit account with neither balance, reused by every later
    // transaction and stream.
    if (default_account_.empty()) default_account_ = add_account("credit", std::nullopt);
    return default_account_;
}

void SeededStore::add_transaction(const std::string& date, double amount, std::optional<std::string> category,
                                  std::optional<std::string> llm_category, bool pending) {
    exec("INSERT INTO transactions (id, account_id, amount, date, name, category_primary, pending, created_at, "
         "updated_at, llm_category) VALUES (?, ?, ?, ?, 'purchase', ?, ?, '2026-01-01T00:00:00+00:00', "
         "'2026-01-01T00:00:00+00:00', ?)",
         {new_uuid_v4(), default_account(), amount, date, std::move(category), pending, std::move(llm_category)});
}

void SeededStore::add_stream(const StreamSeed& seed) {
    // Stream timestamps come from SQLite's datetime('now'), not from the pinned clock.
    exec("INSERT INTO recurring_transactions (id, account_id, merchant_name, amount, frequency, next_expected_date, "
         "is_active, created_at, updated_at, stream_type) VALUES (?, ?, ?, ?, ?, ?, ?, datetime('now'), "
         "datetime('now'), ?)",
         {new_uuid_v4(), default_account(), seed.merchant_name, seed.amount, seed.frequency, seed.next_expected_date,
          seed.is_active, seed.stream_type});
}

void SeededStore::set_signup(const std::string& created_at) {
    // Touches only the local user's row; with no such row nothing changes.
    exec("UPDATE users SET created_at = ? WHERE id = ?", {created_at, kLocalUser});
}

void SeededStore::remove_user() { exec("DELETE FROM users WHERE id = ?", {kLocalUser}); }

}  // namespace tavolen::testing
