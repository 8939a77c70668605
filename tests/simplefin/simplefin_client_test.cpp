#include <gtest/gtest.h>

#include <thread>

#include "common/clock.hpp"
#include "log/log.hpp"
#include "models/local_user.hpp"
#include "networth/networth.hpp"
#include "simplefin/setup_token.hpp"
#include "simplefin/simplefin_client.hpp"
#include "support/fakes/dropping_server.hpp"
#include "support/fakes/fake_simplefin.hpp"
#include "support/test_store.hpp"

namespace tavolen::simplefin {
namespace {

using testing::blake2b_token_digest;
using testing::FakeServer;
using testing::FakeSimplefin;
using testing::Reply;
using testing::sha384_token_digest;

const std::string kUser{LOCAL_USER_ID};

SysTime at(int hour) { return date::sys_days{date::year{2026} / 1 / 5} + std::chrono::hours(hour); }

struct AccountRow {
    std::string id, plaid_account_id, name, type, subtype, source, user_id, created_at, updated_at, currency_code;
    std::optional<std::string> institution_name, plaid_item_id;
    std::optional<double> current_balance, available_balance;
    static Result<AccountRow, db::DbError> from_row(const db::Row& r) {
        AccountRow a;
        a.id = TRY(r.text("id"));
        a.plaid_account_id = TRY(r.text("plaid_account_id"));
        a.name = TRY(r.text("name"));
        a.type = TRY(r.text("type"));
        a.subtype = TRY(r.text("subtype"));
        a.source = TRY(r.text("source"));
        a.user_id = TRY(r.text("user_id"));
        a.created_at = TRY(r.text("created_at"));
        a.updated_at = TRY(r.text("updated_at"));
        a.currency_code = TRY(r.text("currency_code"));
        a.institution_name = TRY(r.optional_text("institution_name"));
        a.plaid_item_id = TRY(r.optional_text("plaid_item_id"));
        a.current_balance = TRY(r.optional_real("current_balance"));
        a.available_balance = TRY(r.optional_real("available_balance"));
        return a;
    }
};

struct KvRow {
    std::string value, updated_at;
    static Result<KvRow, db::DbError> from_row(const db::Row& r) {
        return KvRow{TRY(r.text("value")), TRY(r.text("updated_at"))};
    }
};

class SimplefinClientTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (pool_) pool_->close();
    }

    std::vector<AccountRow> accounts() {
        auto rows = pool_->fetch_all<AccountRow>("SELECT * FROM accounts ORDER BY plaid_account_id, created_at");
        EXPECT_TRUE(rows) << rows.error().display();
        return rows ? *rows : std::vector<AccountRow>{};
    }
    std::optional<KvRow> stored_url() {
        auto row =
            pool_->fetch_optional<KvRow>("SELECT value, updated_at FROM kv_store WHERE key = 'simplefin_access_url'");
        EXPECT_TRUE(row) << row.error().display();
        return row ? *row : std::nullopt;
    }
    SimplefinClient client_of(const FakeSimplefin& bridge) {
        return SimplefinClient::with_transport(bridge.setup_token(), bridge.http());
    }
    // One sync of a reply holding the one account ACT-1 with these figures; the stored rows after it.
    std::vector<AccountRow> sync_one_account(const SimplefinClient& client, FakeSimplefin& bridge,
                                             const std::string& balance, const std::optional<std::string>& available);

    testing::TestStore store_;
    std::shared_ptr<db::Pool> pool_ = store_.shared_pool();
};

const char* kTwoAccounts =
    R"({"errors":[],"accounts":[)"
    R"({"org":{"domain":"broker.example","name":"Broker Inc"},"id":"ACT-1","name":"Brokerage","currency":"USD","balance":"1234.56","available-balance":"100.00"},)"
    R"({"org":{"domain":"bank.example","name":null},"id":"ACT-2","name":"IRA","currency":"EUR","balance":"1,000.00"}]})";

TEST_F(SimplefinClientTest, ClaimsOnceStoresTheAccessUrlAndWritesAccounts) {
    FakeSimplefin bridge(FakeServer::Scheme::Https);
    bridge.set_accounts_body(kTwoAccounts);
    auto client = client_of(bridge);
    ScopedClock clock(std::make_shared<FixedClock>(at(8)));

    log::Capture capture;
    auto synced = client.sync_accounts(*pool_, kUser);
    ASSERT_TRUE(synced) << synced.error().display();
    EXPECT_EQ(*synced, 2u);

    auto kv = stored_url();
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->value, bridge.access_url());
    EXPECT_EQ(kv->updated_at, "2026-01-05T08:00:00+00:00");
    auto claimed_with = pool_->fetch_optional<KvRow>(
        "SELECT value, updated_at FROM kv_store WHERE key = 'simplefin_access_url_token'");
    ASSERT_TRUE(claimed_with && *claimed_with);
    EXPECT_EQ((*claimed_with)->value, token_digest(bridge.setup_token()));

    auto rows = accounts();
    ASSERT_EQ(rows.size(), 2u);
    const auto& a = rows[0];
    EXPECT_EQ(a.plaid_account_id, "ACT-1");
    EXPECT_EQ(a.name, "Brokerage");
    EXPECT_EQ(a.type, "investment");
    EXPECT_EQ(a.subtype, "brokerage");
    EXPECT_EQ(a.source, "simplefin");
    EXPECT_EQ(a.user_id, kUser);
    EXPECT_FALSE(a.plaid_item_id);
    EXPECT_EQ(a.institution_name, "Broker Inc");
    EXPECT_EQ(a.current_balance, 1234.56);
    EXPECT_EQ(a.available_balance, 100.0);
    EXPECT_EQ(a.currency_code, "USD");
    EXPECT_EQ(a.created_at, "2026-01-05T08:00:00+00:00");
    EXPECT_EQ(a.id.size(), 36u);
    const auto& b = rows[1];
    EXPECT_EQ(b.institution_name, "bank.example");  // name null: the domain
    EXPECT_FALSE(b.current_balance);                 // thousands separator: NULL
    EXPECT_FALSE(b.available_balance);               // absent, so the balance: NULL as well

    const std::string order[] = {"Claiming SimpleFIN access URL (one-time)",
                                 "SimpleFIN access URL claimed and persisted", "Fetching SimpleFIN accounts",
                                 "SimpleFIN account sync complete"};
    std::vector<std::string> messages;
    for (const auto& e : capture.events())
        if (e.target == "tavolen::simplefin") messages.push_back(e.message);
    EXPECT_EQ(messages, std::vector<std::string>(std::begin(order), std::end(order)));
    EXPECT_EQ(*capture.find("sync complete").at(0).field("count"), "2");

    // The second sync uses the stored URL and updates the same rows.
    bridge.set_accounts_body(
        R"({"errors":[],"accounts":[{"org":{},"id":"ACT-1","name":"Brokerage 2","currency":"USD","balance":"-5.5"}]})");
    ScopedClock later(std::make_shared<FixedClock>(at(9)));
    auto again = client.sync_accounts(*pool_, kUser);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, 1u);
    EXPECT_EQ(bridge.claims(), 1);
    EXPECT_EQ(bridge.server().requests_to(FakeSimplefin::kClaimPath).size(), 1u);
    auto gets = bridge.server().requests_to(FakeSimplefin::kAccountsPath);
    ASSERT_EQ(gets.size(), 2u);
    for (const auto& g : gets) EXPECT_EQ(g.header("Authorization"), bridge.expected_authorization());

    auto updated = accounts();
    ASSERT_EQ(updated.size(), 2u);
    EXPECT_EQ(updated[0].id, a.id);
    EXPECT_EQ(updated[0].created_at, a.created_at);
    EXPECT_EQ(updated[0].updated_at, "2026-01-05T09:00:00+00:00");
    EXPECT_EQ(updated[0].name, "Brokerage 2");
    EXPECT_EQ(updated[0].institution_name, "Unknown Institution");
    EXPECT_EQ(updated[0].current_balance, -5.5);
    EXPECT_EQ(updated[0].available_balance, -5.5);  // absent: the same as the balance
    EXPECT_EQ(updated[1].updated_at, b.updated_at);  // not in the reply: untouched
}

// The account set of a server that chose the current protocol: errors as
// objects, institutions as connections named by each account.
TEST_F(SimplefinClientTest, CurrentProtocolAccountSetIsReadAndWritten) {
    FakeSimplefin bridge;
    bridge.set_accounts_body(
        R"({"errlist":[{"code":"con.auth","msg":"Authentication required","conn_id":"CON-1"},)"
        R"({"code":"gen.x","message":"Bank B is down"}],)"
        R"("connections":[{"conn_id":"CON-1","name":"My Bank","org_id":"INST-1","org_url":"https://mybank.example/",)"
        R"("sfin_url":"https://sfin.mybank.example"},{"conn_id":"CON-2","org_url":"https://www.other.example"},)"
        R"({"conn_id":"CON-3"}],)"
        R"("accounts":[{"id":"ACT-1","name":"Savings","conn_id":"CON-1","currency":"USD","balance":"100.23",)"
        R"("available-balance":"75.23","balance-date":978366153,"transactions":[]},)"
        R"({"id":"ACT-2","name":"Card","conn_id":"CON-2","currency":"USD","balance":"-20"},)"
        R"({"id":"ACT-3","name":"Loan","conn_id":"CON-3","currency":"USD","balance":"-900"},)"
        R"({"id":"ACT-4","name":"Lost","conn_id":"CON-9","currency":"USD","balance":"1"}]})");
    log::Capture capture;
    auto synced = client_of(bridge).sync_accounts(*pool_, kUser);
    ASSERT_TRUE(synced) << synced.error().display();
    EXPECT_EQ(*synced, 4u);
    auto rows = accounts();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].institution_name, "My Bank");
    EXPECT_EQ(rows[0].current_balance, 100.23);
    EXPECT_EQ(rows[0].available_balance, 75.23);
    EXPECT_EQ(rows[1].institution_name, "www.other.example");  // no name: the host of org_url
    EXPECT_EQ(rows[2].institution_name, "Unknown Institution");
    EXPECT_EQ(rows[3].institution_name, "Unknown Institution");  // a connection the reply does not list
    auto warnings = capture.find("SimpleFIN server reported an error");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(*warnings[0].field("simplefin_error"), "Authentication required");
    EXPECT_EQ(*warnings[1].field("simplefin_error"), "Bank B is down");
}

// An unreadable balance leaves a stored good one as it was: net worth must
// not silently lose the account. A new account stores NULL.
TEST_F(SimplefinClientTest, UnreadableBalanceKeepsTheStoredOne) {
    FakeSimplefin bridge;
    auto client = client_of(bridge);
    bridge.set_accounts_body(
        R"({"errors":[],"accounts":[{"org":{"name":"Broker"},"id":"ACT-1","name":"Brokerage","currency":"USD",)"
        R"("balance":"15234.56"}]})");
    ASSERT_TRUE(client.sync_accounts(*pool_, kUser));
    bridge.set_accounts_body(
        R"({"errors":[],"accounts":[{"org":{"name":"Broker 2"},"id":"ACT-1","name":"Brokerage","currency":"USD",)"
        R"("balance":"15,234.56","available-balance":"10.5"},)"
        R"({"org":{},"id":"ACT-2","name":"New","currency":"USD","balance":"$5"}]})");
    log::Capture capture;
    auto synced = client.sync_accounts(*pool_, kUser);
    ASSERT_TRUE(synced) << synced.error().display();
    auto rows = accounts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].current_balance, 15234.56);
    EXPECT_EQ(rows[0].institution_name, "Broker 2");  // the rest of the row is updated
    EXPECT_EQ(rows[0].available_balance, 10.5);
    EXPECT_FALSE(rows[1].current_balance);
    auto kept = capture.find("SimpleFIN balance unreadable; keeping the stored balance");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].level, log::Level::Warn);
    EXPECT_EQ(*kept[0].field("account_id"), "ACT-1");
    for (const auto& e : capture.events())
        for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find("15,234"), std::string::npos) << name;
}

std::string one_account(const std::string& balance, const std::optional<std::string>& available) {
    std::string body = R"({"errors":[],"accounts":[{"org":{"name":"Bank"},"id":"ACT-1","name":"Checking",)"
                       R"("currency":"USD","balance":")" +
                       balance + "\"";
    if (available) body += R"(,"available-balance":")" + *available + "\"";
    return body + "}]}";
}

// Today's net worth as the refresh records it: the sum of the available balances.
double net_worth(db::Pool& pool) {
    EXPECT_TRUE(networth::capture_snapshot(pool, kUser));
    auto history = networth::get_history(pool, kUser, 0);
    EXPECT_TRUE(history && history->size() == 1u);
    return history && !history->empty() ? history->back().total_balance : -1;
}

// The figures of one account in a reply and what the store holds after it.
struct FigureCase {
    const char* name;
    std::string balance;
    std::optional<std::string> available;  // none: the key is absent
    std::optional<double> current_stored, available_stored;
    bool warned = false;  // the account's figures were not all readable
};

std::vector<AccountRow> SimplefinClientTest::sync_one_account(const SimplefinClient& client, FakeSimplefin& bridge,
                                                              const std::string& balance,
                                                              const std::optional<std::string>& available) {
    bridge.set_accounts_body(one_account(balance, available));
    auto synced = client.sync_accounts(*pool_, kUser);
    EXPECT_TRUE(synced) << (synced ? std::string() : synced.error().display());
    return accounts();
}

// The protocol omits `available-balance` when it equals the balance: such an
// account is stored with its balance as the available one too. Net worth
// counts the balance, or the available figure of a row stored without one.
// Only an unreadable balance leaves a new row without one.
TEST_F(SimplefinClientTest, AbsentAvailableBalanceIsTheBalanceAndCountsInNetWorth) {
    FakeSimplefin bridge;
    auto client = client_of(bridge);
    const FigureCase cases[] = {
        {"absent", "1000.00", std::nullopt, 1000.0, 1000.0},
        {"given", "1000.00", "250.5", 1000.0, 250.5},
        {"absent, balance unreadable", "1,000.00", std::nullopt, std::nullopt, std::nullopt},
        {"given, balance unreadable", "$1000", "75", std::nullopt, 75.0},
        {"unreadable, balance readable", "1000", "n/a", 1000.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool_->execute("DELETE FROM accounts"));
        auto rows = sync_one_account(client, bridge, c.balance, c.available);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].current_balance, c.current_stored);
        EXPECT_EQ(rows[0].available_balance, c.available_stored);
        EXPECT_EQ(net_worth(*pool_), c.current_stored.value_or(c.available_stored.value_or(0.0)));
    }
}

// On an account already stored, each of the two figures that cannot be read
// keeps its stored value on its own and a readable one is written; net worth
// moves only with a readable balance. Each account with a figure kept is one
// warning, without the value.
TEST_F(SimplefinClientTest, UnreadableFiguresOfAStoredAccountKeepTheirValuesEachOnItsOwn) {
    FakeSimplefin bridge;
    auto client = client_of(bridge);
    const FigureCase cases[] = {
        {"balance unreadable, available absent", "1,234.56", std::nullopt, 500.0, 400.0, true},
        {"balance unreadable, available readable", "1,234.56", "1234.56", 500.0, 1234.56, true},
        {"balance readable, available unreadable", "600", "1,000", 600.0, 400.0, true},
        {"both unreadable", "", "USD 5", 500.0, 400.0, true},
        {"balance readable, available absent", "600", std::nullopt, 600.0, 600.0, false},
        {"both readable", "600", "550", 600.0, 550.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pool_->execute("DELETE FROM accounts"));
        const auto stored = sync_one_account(client, bridge, "500", "400");
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(net_worth(*pool_), 500.0);

        log::Capture capture;
        auto rows = sync_one_account(client, bridge, c.balance, c.available);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, stored[0].id);
        EXPECT_EQ(rows[0].current_balance, c.current_stored);
        EXPECT_EQ(rows[0].available_balance, c.available_stored);
        EXPECT_EQ(net_worth(*pool_), c.current_stored.value_or(c.available_stored.value_or(0.0)));
        auto kept = capture.find("SimpleFIN balance unreadable; keeping the stored balance");
        ASSERT_EQ(kept.size(), c.warned ? 1u : 0u);
        if (!c.warned) continue;
        EXPECT_EQ(kept[0].level, log::Level::Warn);
        EXPECT_EQ(*kept[0].field("account_id"), "ACT-1");
        std::vector<std::string> unreadable;
        if (!c.balance.empty() && !parse_balance(c.balance)) unreadable.push_back(c.balance);
        if (c.available && !parse_balance(*c.available)) unreadable.push_back(*c.available);
        for (const auto& e : capture.events())
            for (const auto& [name, value] : e.fields)
                for (const auto& text : unreadable) EXPECT_EQ(value.find(text), std::string::npos) << name;
    }
}

// The claim spends the one-time token: a reply lost on a kept-alive
// connection must not be followed by a second claim.
TEST_F(SimplefinClientTest, ClaimIsSentOnceWhenItsReplyIsLost) {
    testing::DroppingServer server({"/claim/once"});
    const auto http = http::HttpClient::for_tests(server.transport());
    ASSERT_TRUE(http.get(server.base_url() + "/warm"));
    auto client = SimplefinClient::with_transport(testing::base64_encode(server.base_url() + "/claim/once"), http);
    auto claimed = client.claim_access_url();
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().display().rfind("Internal error: SimpleFIN claim request failed: ", 0), 0u)
        << claimed.error().display();
    EXPECT_EQ(server.requests_to("/claim/once").size(), 1u);
}

// The protocol's own sample replies (its trailing commas dropped): the
// accounts are stored and the messages come back, each once, and are logged.
TEST_F(SimplefinClientTest, TheBridgesMessagesComeBackAndItsAccountsAreStored) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"version 1",
         R"({"errors": ["You must reauthenticate."],
             "accounts": [{"org": {"domain": "mybank.com", "sfin-url": "https://sfin.mybank.com"},
                           "id": "2930002", "name": "Savings", "currency": "USD", "balance": "100.23",
                           "available-balance": "75.23", "balance-date": 978366153, "transactions": []}]})",
         {"You must reauthenticate."}},
        {"version 2",
         R"({"errlist": [{"code": "con.auth", "message": "Authentication required", "conn_id": "CON-10829309823094234"}],
             "connections": [{"conn_id": "CON-10829309823094234", "name": "My Bank - James",
                              "org_id": "INST-129839182938123123", "org_url": "https://mybank.com",
                              "sfin_url": "https://mybank.com"}],
             "accounts": [{"id": "2930002", "name": "Savings", "conn_id": "CON-10829309823094234",
                           "conn_name": "My Bank - Jeff", "currency": "USD", "balance": "100.23",
                           "available-balance": "75.23", "balance-date": 978366153, "transactions": []}]})",
         {"Authentication required"}},
        {"version 2 with the old list beside it",
         R"({"errlist": [{"code": "con.auth", "msg": "Authentication failed for My Bank - Jim", "conn_id": "C"},
                         {"code": "act.failed", "msg": "Failed to get all transactions. Try again later.",
                          "account_id": "2930002"}],
             "errors": ["Authentication failed for My Bank - Jim", "Bank B is down"],
             "connections": [{"conn_id": "C", "name": "My Bank - Jim", "org_id": "O", "sfin_url": "https://s"}],
             "accounts": [{"id": "2930002", "name": "Savings", "conn_id": "C", "currency": "USD",
                           "balance": "100.23", "balance-date": 978366153}]})",
         {"Authentication failed for My Bank - Jim", "Failed to get all transactions. Try again later.",
          "Bank B is down"}},
        {"no messages", R"({"errors": [], "accounts": [{"org": {"name": "My Bank"}, "id": "2930002",
                           "name": "Savings", "currency": "USD", "balance": "100.23"}]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSimplefin bridge;
        bridge.set_accounts_body(c.body);
        log::Capture capture;
        auto synced = client_of(bridge).sync(*pool_, kUser);
        ASSERT_TRUE(synced) << synced.error().display();
        EXPECT_EQ(synced->accounts, 1u);
        EXPECT_EQ(synced->messages, c.messages);
        auto rows = accounts();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].plaid_account_id, "2930002");
        EXPECT_EQ(rows[0].current_balance, 100.23);
        std::vector<std::string> logged;
        for (const auto& w : capture.find("SimpleFIN server reported an error")) {
            EXPECT_EQ(w.level, log::Level::Warn);
            logged.push_back(*w.field("simplefin_error"));
        }
        EXPECT_EQ(logged, c.messages);
        ASSERT_TRUE(pool_->execute("DELETE FROM accounts"));
        ASSERT_TRUE(pool_->execute("DELETE FROM kv_store"));
    }
}

TEST_F(SimplefinClientTest, ServerErrorsAreLoggedAndDoNotStopTheSync) {
    FakeSimplefin bridge;
    bridge.set_accounts_body(R"({"errors":["Bank A needs attention","Bank B is down"],"accounts":[]})");
    log::Capture capture;
    auto synced = client_of(bridge).sync_accounts(*pool_, kUser);
    ASSERT_TRUE(synced) << synced.error().display();
    EXPECT_EQ(*synced, 0u);
    auto warnings = capture.find("SimpleFIN server reported an error");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].level, log::Level::Warn);
    EXPECT_EQ(*warnings[0].field("simplefin_error"), "Bank A needs attention");
    EXPECT_EQ(*warnings[1].field("simplefin_error"), "Bank B is down");
    EXPECT_TRUE(accounts().empty());
}

TEST_F(SimplefinClientTest, StoredAccessUrlIsUsedUnchangedAndSurvivesAFailedFetch) {
    FakeSimplefin bridge;
    ASSERT_TRUE(pool_->execute("INSERT INTO kv_store (key, value, updated_at) VALUES ('simplefin_access_url', ?, ?)",
                               bridge.access_url() + "//", "2026-01-01T00:00:00+00:00"));
    bridge.server().enqueue("GET", FakeSimplefin::kAccountsPath, Reply::text(403, "Forbidden"));
    auto client = SimplefinClient::with_transport("not even base64", bridge.http());
    auto denied = client.sync_accounts(*pool_, kUser);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().display(),
              "Internal error: SimpleFIN: access denied (403). The user may have revoked access.");
    EXPECT_EQ(stored_url()->value, bridge.access_url() + "//");
    ASSERT_TRUE(client.sync_accounts(*pool_, kUser));
    EXPECT_EQ(bridge.claims(), 0);
    for (const auto& g : bridge.server().requests()) EXPECT_EQ(g.target, FakeSimplefin::kAccountsPath);
}

// What an unlock does with the keyring's token: only an access URL claimed
// with another token goes, and the next sync claims this one. A URL that an
// earlier build stored (its token's digest in an older form, or none beside
// the token record of its day) is decided once and bound to this token when
// it stays; one with no record to decide by stays, as it always did.
TEST_F(SimplefinClientTest, FollowingTheTokenRemovesOnlyTheAccessUrlOfAnotherToken) {
    enum class Form { None, Today, Sha384, Blake2b };
    const auto digest = [](Form form, const std::string& token) -> std::optional<std::string> {
        switch (form) {
        case Form::None: return std::nullopt;
        case Form::Today: return token_digest(token);
        case Form::Sha384: return sha384_token_digest(token);
        case Form::Blake2b: return blake2b_token_digest(token);
        }
        return std::nullopt;
    };
    struct Case {
        const char* name;
        Form url_digest;  // the URL's digest row
        Form record;      // the token record
        bool of_this_token;
        bool goes;
    };
    const Case cases[] = {
        {"claimed with this token", Form::Today, Form::Today, true, false},
        {"claimed with another token", Form::Today, Form::Today, false, true},
        {"claimed with this token, SHA-384 of an earlier build", Form::Sha384, Form::Sha384, true, false},
        {"claimed with another token, SHA-384 of an earlier build", Form::Sha384, Form::Sha384, false, true},
        {"no URL digest, the earlier build's record of this token", Form::None, Form::Blake2b, true, false},
        {"no URL digest, the earlier build's record of another token", Form::None, Form::Blake2b, false, true},
        {"no URL digest, today's record of this token", Form::None, Form::Today, true, false},
        {"no URL digest, today's record of another token", Form::None, Form::Today, false, true},
        {"no URL digest and no record", Form::None, Form::None, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSimplefin bridge;  // a bridge hands its access URL out once
        bridge.set_accounts_body(R"({"errors":[],"accounts":[]})");
        const std::string current = bridge.setup_token();
        const std::string claimed_by = c.of_this_token ? current : "another token";
        ASSERT_TRUE(pool_->execute("DELETE FROM kv_store"));
        std::vector<std::pair<std::string, std::string>> rows = {{"simplefin_access_url", bridge.access_url()}};
        if (auto d = digest(c.url_digest, claimed_by)) rows.emplace_back("simplefin_access_url_token", *d);
        if (auto d = digest(c.record, claimed_by)) rows.emplace_back("simplefin_setup_token_digest", *d);
        for (const auto& [key, value] : rows)
            ASSERT_TRUE(pool_->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?)", key, value,
                                       "2026-01-01T00:00:00+00:00"));
        const int claims_before = bridge.claims();

        auto followed = SimplefinClient::follow_setup_token(*pool_, current);
        ASSERT_TRUE(followed) << followed.error().display();
        EXPECT_EQ(*followed, c.goes);
        EXPECT_EQ(stored_url().has_value(), !c.goes);
        auto record = pool_->fetch_optional<KvRow>(
            "SELECT value, updated_at FROM kv_store WHERE key = 'simplefin_setup_token_digest'");
        ASSERT_TRUE(record && *record);
        EXPECT_EQ((*record)->value, token_digest(current));
        // Kept or claimed anew, the URL is this token's from now on.
        auto claimed_with = pool_->fetch_optional<KvRow>(
            "SELECT value, updated_at FROM kv_store WHERE key = 'simplefin_access_url_token'");
        ASSERT_TRUE(claimed_with);
        EXPECT_EQ(claimed_with->has_value(), !c.goes);

        auto synced = client_of(bridge).sync_accounts(*pool_, kUser);
        ASSERT_TRUE(synced) << synced.error().display();
        EXPECT_EQ(bridge.claims() - claims_before, c.goes ? 1 : 0);
        claimed_with = pool_->fetch_optional<KvRow>(
            "SELECT value, updated_at FROM kv_store WHERE key = 'simplefin_access_url_token'");
        ASSERT_TRUE(claimed_with && *claimed_with);
        EXPECT_EQ((*claimed_with)->value, token_digest(current));
        // Followed again, nothing changes.
        auto again = SimplefinClient::follow_setup_token(*pool_, current);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
        EXPECT_EQ(stored_url()->value, bridge.access_url());
    }
}

// Only a copy of a replaced client meets another token's URL: it must neither
// sync that connection in its own token's name nor claim over it.
TEST_F(SimplefinClientTest, AnAccessUrlOfAnotherTokenIsNeitherUsedNorReplaced) {
    FakeSimplefin bridge;
    const std::string url = bridge.access_url();
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"simplefin_access_url", url},
                                     {"simplefin_access_url_token", token_digest("another token")}})
        ASSERT_TRUE(pool_->execute("INSERT INTO kv_store (key, value, updated_at) VALUES (?, ?, ?)", key, value,
                                   "2026-01-01T00:00:00+00:00"));
    auto refused = client_of(bridge).sync_accounts(*pool_, kUser);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Internal error: SimpleFIN: the stored access URL was claimed with another setup token");
    EXPECT_TRUE(bridge.server().requests().empty());
    EXPECT_EQ(stored_url()->value, url);
}

TEST_F(SimplefinClientTest, FailedFetchAfterClaimKeepsTheStoredUrl) {
    FakeSimplefin bridge;
    bridge.set_accounts_body("not json");
    auto client = client_of(bridge);
    auto r = client.sync_accounts(*pool_, kUser);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display().rfind("Internal error: SimpleFIN: failed to parse accounts response: ", 0), 0u);
    EXPECT_EQ(stored_url()->value, bridge.access_url());
    bridge.set_accounts_body(R"({"errors":[],"accounts":[]})");
    EXPECT_TRUE(client.sync_accounts(*pool_, kUser));
    EXPECT_EQ(bridge.claims(), 1);
}

TEST_F(SimplefinClientTest, AccessUrlThatCouldNotBeStoredIsKeptAndStoredAtTheNextSync) {
    FakeSimplefin bridge;
    bridge.set_accounts_body(
        R"({"errors":[],"accounts":[{"org":{},"id":"A","name":"n","currency":"USD","balance":"1"}]})");
    ASSERT_TRUE(pool_->execute(
        "CREATE TRIGGER refuse_kv BEFORE INSERT ON kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    auto client = client_of(bridge);
    log::Capture capture;
    auto first = client.sync_accounts(*pool_, kUser);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_FALSE(stored_url());
    auto kept = capture.find("kept for the next sync");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].level, log::Level::Warn);
    ASSERT_NE(kept[0].field("error"), nullptr);

    ASSERT_TRUE(pool_->execute("DROP TRIGGER refuse_kv"));
    auto copy = client;  // copies share what was kept
    ASSERT_TRUE(copy.sync_accounts(*pool_, kUser));
    EXPECT_EQ(bridge.claims(), 1);
    ASSERT_TRUE(stored_url());
    EXPECT_EQ(stored_url()->value, bridge.access_url());
    EXPECT_EQ(accounts().size(), 1u);
}

TEST_F(SimplefinClientTest, TwoSyncsAtOnceClaimOnceAndCreateEachAccountOnce) {
    FakeSimplefin bridge;
    std::string body = R"({"errors":[],"accounts":[)";
    for (int i = 0; i < 20; ++i) {
        if (i) body += ",";
        body += R"({"org":{},"id":"ACT-)" + std::to_string(i) + R"(","name":"n","currency":"USD","balance":"1"})";
    }
    bridge.set_accounts_body(body + "]}");
    auto client = client_of(bridge);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, copy = client] {
            if (copy.sync_accounts(*pool_, kUser)) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(bridge.claims(), 1);
    EXPECT_EQ(accounts().size(), 20u);
}

// A large reply is written in batches: a write that fails keeps the batches
// before it, rolls back its own, and the next sync writes everything.
TEST_F(SimplefinClientTest, AFailedWriteKeepsTheBatchesBeforeItAndTheNextSyncWritesTheRest) {
    std::vector<SimplefinAccount> reply;
    for (int i = 0; i < 1200; ++i)
        reply.push_back({{}, "ACT-" + std::to_string(i), "n", "USD", std::to_string(i), std::nullopt});
    ASSERT_TRUE(pool_->execute("CREATE TRIGGER refuse BEFORE INSERT ON accounts WHEN NEW.plaid_account_id = "
                               "'ACT-700' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    FakeSimplefin bridge;
    auto client = client_of(bridge);

    auto failed = client.upsert_accounts(*pool_, kUser, reply);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Database);
    auto rows = accounts();
    EXPECT_EQ(rows.size(), 500u);
    EXPECT_EQ(pool_->fetch_first_row("SELECT count(*) AS n FROM accounts WHERE CAST(substr(plaid_account_id, 5) AS "
                                     "INTEGER) < 500")
                  .value()
                  ->int64("n")
                  .value(),
              500);

    ASSERT_TRUE(pool_->execute("DROP TRIGGER refuse"));
    auto written = client.upsert_accounts(*pool_, kUser, reply);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, 1200u);
    EXPECT_EQ(accounts().size(), 1200u);
}

TEST_F(SimplefinClientTest, StoreFailuresAreDatabaseErrors) {
    FakeSimplefin bridge;
    ASSERT_TRUE(pool_->execute("DROP TABLE kv_store"));
    auto r = client_of(bridge).sync_accounts(*pool_, kUser);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(bridge.claims(), 0);

    std::vector<SimplefinAccount> one{{{}, "A", "n", "USD", "1", std::nullopt}};
    ASSERT_TRUE(pool_->execute("DROP TABLE accounts"));
    auto w = client_of(bridge).upsert_accounts(*pool_, kUser, one);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display().rfind("Database error: ", 0), 0u) << w.error().display();
}

}  // namespace
}  // namespace tavolen::simplefin
