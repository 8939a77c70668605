#include "sync_fixture.hpp"

#include <gtest/gtest.h>

#include "common/time_format.hpp"

namespace tavolen::testing {
namespace {

constexpr const char* kCreatedAt = "2026-01-01T00:00:00+00:00";

template <typename T>
T expect_ok(Result<T, db::DbError> result, std::string_view what) {
    if (!result) {
        ADD_FAILURE() << what << ": " << result.error().display();
        std::abort();
    }
    return std::move(result).value();
}

}  // namespace

SysTime TickingClock::now_utc() const { return start_ + std::chrono::seconds(reads_.fetch_add(1) + 1); }

date::year_month_day TickingClock::today_local() const {
    return date::year_month_day(date::floor<date::days>(start_));
}

std::string TickingClock::text_of(int n) const { return rfc3339_utc(start_ + std::chrono::seconds(n)); }

void SyncStore::add_item(const std::string& item_id, std::optional<std::string> cursor, const std::string& status,
                         std::optional<std::string> institution) {
    exec("INSERT INTO plaid_items (id, item_id, access_token, institution_id, institution_name, status, cursor, "
         "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {"row-" + item_id, item_id, access_token_of(item_id), "ins-" + item_id, institution, status, cursor,
          kCreatedAt, kCreatedAt});
}

void SyncStore::add_account(const std::string& id, std::optional<std::string> plaid_account_id,
                            std::optional<std::string> item_id, const std::string& source) {
    exec("INSERT INTO accounts (id, plaid_account_id, plaid_item_id, name, type, current_balance, "
         "available_balance, created_at, updated_at, source) VALUES (?, ?, ?, ?, 'depository', 1.5, 2.5, ?, ?, ?)",
         {id, plaid_account_id, item_id, "Account " + id, kCreatedAt, kCreatedAt, source});
}

void SyncStore::add_transaction(const std::string& id, const std::string& plaid_transaction_id,
                                const std::string& account_id) {
    exec("INSERT INTO transactions (id, plaid_transaction_id, account_id, amount, date, name, pending, created_at, "
         "updated_at) VALUES (?, ?, ?, 9.0, '2026-11-01', 'Earlier', 0, ?, ?)",
         {id, plaid_transaction_id, account_id, kCreatedAt, kCreatedAt});
}

std::optional<std::string> SyncStore::cursor(const std::string& item_id) {
    return text("SELECT cursor FROM plaid_items WHERE item_id = ?", {item_id});
}

void SyncStore::record_cursor_writes() {
    exec("CREATE TABLE test_cursor_writes (n INTEGER PRIMARY KEY, cursor TEXT)");
    exec("CREATE TRIGGER test_record_cursor AFTER UPDATE OF cursor ON plaid_items "
         "BEGIN INSERT INTO test_cursor_writes (cursor) VALUES (NEW.cursor); END");
}

std::vector<std::string> SyncStore::cursor_writes() {
    auto rows = expect_ok(pool().fetch_rows("SELECT cursor FROM test_cursor_writes ORDER BY n"), "cursor writes");
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(expect_ok(row.text("cursor"), "cursor"));
    return out;
}

void SyncStore::fail_when(const std::string& name, const std::string& event, const std::string& condition) {
    exec("CREATE TRIGGER " + name + " " + event + " WHEN " + condition +
         " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
}

std::string access_token_of(const std::string& item_id) { return "access-" + item_id; }

nlohmann::json sync_page(const Entries& added, const Entries& modified, const std::vector<std::string>& removed_ids,
                         bool has_more, const std::string& next_cursor, const Entries& accounts) {
    auto removed = nlohmann::json::array();
    for (const auto& id : removed_ids) removed.push_back({{"account_id", nullptr}, {"transaction_id", id}});
    nlohmann::json page = {{"added", nlohmann::json(added)},
                           {"modified", nlohmann::json(modified)},
                           {"removed", removed},
                           {"has_more", has_more},
                           {"next_cursor", next_cursor},
                           {"request_id", "req-sync"}};
    if (!accounts.empty()) page["accounts"] = nlohmann::json(accounts);
    return page;
}

nlohmann::json accounts_body(const Entries& accounts) {
    return {{"accounts", nlohmann::json(accounts)}, {"request_id", "req-accounts"}};
}

nlohmann::json recurring_body(const Entries& inflow, const Entries& outflow) {
    return {{"inflow_streams", nlohmann::json(inflow)},
            {"outflow_streams", nlohmann::json(outflow)},
            {"request_id", "req-recurring"}};
}

nlohmann::json error_body(const std::string& code, const std::string& message) {
    return {{"error_code", code}, {"error_message", message}, {"error_type", "ITEM_ERROR"}};
}

nlohmann::json txn(const std::string& id, const std::string& account_id, double amount, const std::string& date,
                   const std::string& name) {
    return FakePlaid::transaction(id, account_id, amount, date, name);
}

LogFields fields_of(const log::Capture& logs, std::string_view message) {
    const auto found = logs.find(message);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " events with \"" << message << "\"";
        return {};
    }
    return found[0].fields;
}

bool Gate::wait_arrived() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_; });
}

bool Gate::arrived() const {
    std::lock_guard lock(mu_);
    return arrived_;
}

void Gate::release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
}

void Gate::pass() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
}

ScriptedPlaid::ScriptedPlaid() {
    fake_.server().set_fallback([this](const RecordedRequest& request) { return answer(request); });
}

void ScriptedPlaid::reply(const std::string& item_id, const std::string& path, int status,
                          const nlohmann::json& body) {
    std::lock_guard lock(mu_);
    script_[{access_token_of(item_id), path}].push_back({status, body.dump(), nullptr});
}

void ScriptedPlaid::reply_error(const std::string& item_id, const std::string& path, int status,
                                const std::string& code, const std::string& message) {
    reply(item_id, path, status, error_body(code, message));
}

void ScriptedPlaid::page(const std::string& item_id, const Entries& added, const Entries& modified,
                         const std::vector<std::string>& removed_ids, bool has_more, const std::string& next_cursor,
                         const Entries& accounts) {
    reply(item_id, "/transactions/sync", 200, sync_page(added, modified, removed_ids, has_more, next_cursor, accounts));
}

std::shared_ptr<Gate> ScriptedPlaid::hold(const std::string& item_id, const std::string& path) {
    auto gate = std::make_shared<Gate>();
    std::lock_guard lock(mu_);
    gates_[{access_token_of(item_id), path}].push_back(gate);
    return gate;
}

Reply ScriptedPlaid::answer(const RecordedRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    std::string token =
        body.is_object() && body.contains("access_token") ? body["access_token"].get<std::string>() : "";
    const std::pair key{token, request.path};

    Scripted next{200, "", nullptr};
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(mu_);
        if (auto it = gates_.find(key); it != gates_.end() && !it->second.empty()) {
            gate = it->second.front();
            it->second.pop_front();
        }
        if (auto it = script_.find(key); it != script_.end() && !it->second.empty()) {
            next = std::move(it->second.front());
            it->second.pop_front();
        } else if (request.path == "/accounts/get") {
            next.body = accounts_body({}).dump();
        } else if (request.path == "/transactions/sync") {
            next.body = sync_page({}, {}, {}, false, body.value("cursor", "")).dump();
        } else if (request.path == "/transactions/recurring/get") {
            next.body = recurring_body({}, {}).dump();
        } else {
            next = {404, error_body("NOT_FOUND", "no such endpoint").dump(), nullptr};
        }
    }
    if (gate) gate->pass();
    return Reply::json(next.status, next.body);
}

std::vector<std::string> ScriptedPlaid::calls(const std::string& item_id) {
    std::vector<std::string> out;
    for (const auto& request : fake_.server().requests()) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || body.value("access_token", "") != access_token_of(item_id)) continue;
        out.push_back(request.path == "/transactions/sync" ? request.path + " " + body.value("cursor", "")
                                                            : request.path);
    }
    return out;
}

std::vector<std::string> ScriptedPlaid::cursors(const std::string& item_id) {
    std::vector<std::string> out;
    for (const auto& request : fake_.server().requests_to("/transactions/sync")) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object() && body.value("access_token", "") == access_token_of(item_id))
            out.push_back(body.value("cursor", ""));
    }
    return out;
}

}  // namespace tavolen::testing
