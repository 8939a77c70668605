// Link tokens, the token exchange and its refused or failed links, through the
// test driver on a real store and keyring, with the stateful fake Plaid.

#include <gtest/gtest.h>

#include <future>

#include "support/fakes/fake_server.hpp"
#include "sync/bank_session.hpp"

namespace tavolen::testing {
namespace {

using nlohmann::json;

// Builds the exchange_public_token arguments. An omitted institution id or name becomes an
// explicit JSON null, not a missing key, so the command always receives all four keys; the
// selection defaults to null, which differs from the empty array passed later.
Json exchange_args(const std::string& public_token, std::optional<std::string> institution_id = std::nullopt,
                   std::optional<std::string> institution_name = std::nullopt, Json selected = nullptr) {
    Json args = {{"publicToken", public_token}};
    args["institutionId"] = institution_id ? Json(*institution_id) : Json(nullptr);
    args["institutionName"] = institution_name ? Json(*institution_name) : Json(nullptr);
    args["selectedAccountIds"] = std::move(selected);
    return args;
}

// Collects the plaid_account_id of each returned account in answer order, so tests can check both
// which accounts came back and their order.
std::vector<std::string> plaid_account_ids(const Json& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a["plaid_account_id"]);
    return out;
}

// An empty subclass, so these TEST_F cases get their own suite name while all setup and helpers
// come from BankSession.
class LinkCommands : public BankSession {};

TEST_F(LinkCommands, LinkTokenRequestsCarryTheRedirectAndOnlyTheNewLinkAsksForTransactions) {
    bank_.add_item(bank_item("first"));
    auto driver = start();
    auto token = driver->invoke("create_plaid_link_token");
    ASSERT_EQ(token["ok"], true) << token.dump();
    // Link tokens are numbered per request, so the update request below gets link-bank-2.
    EXPECT_EQ(token["value"], "link-bank-1");
    ASSERT_EQ(driver->invoke("exchange_public_token", exchange_args("public-first"))["ok"], true);
    // Lets background work started by the exchange settle before the update token is asked for
    // item-first.
    wait_idle(*driver);
    auto update = driver->invoke("create_plaid_update_link_token", Json{{"itemId", "item-first"}});
    ASSERT_EQ(update["ok"], true) << update.dump();
    EXPECT_EQ(update["value"], "link-bank-2");

    // Bodies come back in request order, so index 0 is the new-link request and index 1 the update
    // request.
    auto bodies = bank_.plaid().bodies_to("/link/token/create");
    ASSERT_EQ(bodies.size(), 2u);
    const json common = {{"client_id", "bank-client-id"},   {"secret", "bank-secret"},
                         {"client_name", "Tavolen"},        {"user", {{"client_user_id", "tavolen-user"}}},
                         {"country_codes", {"US"}},         {"language", "en"},
                         {"redirect_uri", "tavolen://link-complete"}};
    // Each shared field must match in both bodies; the key is streamed so a failure names the
    // field.
    for (auto& [key, value] : common.items()) {
        EXPECT_EQ(bodies[0][key], value) << key;
        EXPECT_EQ(bodies[1][key], value) << key;
    }
    EXPECT_EQ(bodies[0]["products"], json({"transactions"}));
    // Only the new link asks for transactions, with 730 days of history.
    EXPECT_EQ(bodies[0]["transactions"], json({{"days_requested", 730}}));
    EXPECT_FALSE(bodies[0].contains("webhook"));
    EXPECT_FALSE(bodies[0].contains("access_token"));
    // Update mode is marked by the item's access token in place of products.
    EXPECT_EQ(bodies[1]["access_token"], "access-first");
    EXPECT_FALSE(bodies[1].contains("products"));
    EXPECT_FALSE(bodies[1].contains("transactions"));

    // The log is read only after finish, once the driver process has exited with code 0.
    EXPECT_EQ(driver->finish(), 0);
    const auto log = driver->stderr_text();
    // Exactly one creation line: the update request logs its own message with the item id.
    EXPECT_EQ(occurrences(log, "Plaid link_token created for JS SDK"), 1u) << log;
    EXPECT_NE(line_with(log, {"Plaid update link_token created for JS SDK", "item_id=item-first"}), "") << log;
    // The access token went into a Plaid request body but must never appear in stderr.
    EXPECT_EQ(log.find("access-first"), std::string::npos) << "an access token reached the log";
}

TEST_F(LinkCommands, TokenCommandsAnswerTheGuardTheLookupAndEveryKindOfPlaidFailure) {
    {
        // A driver built directly is not unlocked (the closed-port case below must call
        // unlock_app), so both commands stop at the authentication guard.
        DriverProcess locked(options());
        EXPECT_EQ(locked.invoke("create_plaid_link_token")["error"], "not authenticated");
        EXPECT_EQ(locked.invoke("create_plaid_update_link_token", Json{{"itemId", "x"}})["error"], "not authenticated");
        EXPECT_EQ(locked.finish(), 0);
    }
    {
        // Unlocked but without Plaid credentials, so both commands are refused before any request.
        auto driver = start({}, /*with_credentials=*/false);
        EXPECT_EQ(driver->invoke("create_plaid_link_token")["error"], "Plaid not configured");
        EXPECT_EQ(driver->invoke("create_plaid_update_link_token", Json{{"itemId", "x"}})["error"],
                  "Plaid not configured");
        EXPECT_EQ(driver->finish(), 0);
    }
    auto driver = start();
    // An unknown item id is refused by the local lookup, so no token request is sent.
    EXPECT_EQ(driver->invoke("create_plaid_update_link_token", Json{{"itemId", "no-such-item"}})["error"],
              "PlaidItem not found: no-such-item");
    EXPECT_TRUE(bank_.server().requests_to("/link/token/create").empty());

    // A well-formed Plaid error record is reported as HTTP status, error code and message.
    bank_.plaid().reply_error("/link/token/create", 400, "INVALID_API_KEYS", "invalid client_id or secret");
    EXPECT_EQ(driver->invoke("create_plaid_link_token")["error"],
              "Plaid create_link_token failed: Plaid API error (HTTP 400): INVALID_API_KEYS - invalid client_id or "
              "secret");
    // A raw HTML body, enqueued on the server, cannot be parsed as an error record; only the
    // prefix is checked because the parser's detail follows it.
    bank_.server().enqueue("POST", "/link/token/create",
                           Reply::text(502, "<html><body>Bad gateway</body></html>", "text/html"));
    auto html = driver->invoke("create_plaid_link_token")["error"].get<std::string>();
    EXPECT_TRUE(html.starts_with("Plaid create_link_token failed: Plaid parse error: HTTP 502 but failed to parse "
                                 "error body: ")) << html;
    // Valid JSON that is not an error record is still a parse error.
    bank_.plaid().reply("/link/token/create", 500, R"({"unexpected":true})");
    auto no_record = driver->invoke("create_plaid_link_token")["error"].get<std::string>();
    EXPECT_TRUE(no_record.starts_with("Plaid create_link_token failed: Plaid parse error: HTTP 500 but failed to parse "
                                      "error body: ")) << no_record;
    // A 200 answer without a link token also fails as a parse error, not as success.
    bank_.plaid().reply("/link/token/create", 200, R"({"request_id":"r"})");
    auto success_without_token = driver->invoke("create_plaid_link_token")["error"].get<std::string>();
    EXPECT_TRUE(success_without_token.starts_with("Plaid create_link_token failed: Plaid parse error: "))
        << success_without_token;
    EXPECT_EQ(driver->finish(), 0);

    // A closed port: the network case.
    auto closed = std::make_unique<DriverProcess>(
        options({"--plaid-base-url", "http://127.0.0.1:" + std::to_string(unused_port())}));
    // Unlocking may take long, hence the 120-second timeout.
    ASSERT_EQ(closed->invoke("unlock_app", Json::object(), 120s)["ok"], true);
    // Nothing listens on the port, so the request fails at the network level.
    auto error = closed->invoke("create_plaid_link_token")["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("Plaid create_link_token failed: Plaid network error: ")) << error;
    EXPECT_EQ(closed->finish(), 0);
}

TEST_F(LinkCommands, ExchangeStoresTheSelectionInPlaidsOrderOrEveryAccountWithoutOne) {
    bank_.add_item(bank_item("picked", 3, 0));
    bank_.add_item(bank_item("whole", 2, 0));
    auto driver = start();
    // The selection lists an unknown id and a repeated id, in reverse order. The answer holds only
    // the two known accounts, once each, in Plaid's order: acc-0 before acc-2.
    auto picked = driver->invoke(
        "exchange_public_token",
        exchange_args("public-picked", "ins_1", "First Bank",
                      Json{"picked-acc-2", "unknown-account", "picked-acc-0", "picked-acc-2"}));
    ASSERT_EQ(picked["ok"], true) << picked.dump();
    EXPECT_EQ(plaid_account_ids(picked["value"]), (std::vector<std::string>{"picked-acc-0", "picked-acc-2"}));
    const Json& first = picked["value"][0];
    std::vector<std::string> keys;
    for (auto& [key, value] : first.items()) keys.push_back(key);
    // Checks the exact field set and its order in each returned account.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "plaid_account_id", "plaid_item_id", "name", "official_name", "type",
                                        "subtype", "mask", "institution_name", "current_balance", "available_balance",
                                        "currency_code", "source", "created_at", "updated_at"}));
    EXPECT_EQ(first["plaid_item_id"], "item-picked");
    EXPECT_EQ(first["institution_name"], "First Bank");
    EXPECT_EQ(first["source"], "plaid");
    EXPECT_EQ(first["official_name"], nullptr);

    // An empty selection array is treated like no selection, so every account of the item is
    // stored.
    auto whole = driver->invoke("exchange_public_token",
                                exchange_args("public-whole", std::nullopt, std::nullopt, Json::array()));
    ASSERT_EQ(whole["ok"], true) << whole.dump();
    EXPECT_EQ(plaid_account_ids(whole["value"]), (std::vector<std::string>{"whole-acc-0", "whole-acc-1"}));
    // Waits for the initial syncs before the store is checked.
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);

    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items"), 2);
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE item_id = 'item-whole' AND institution_id IS NULL "
                    "AND institution_name IS NULL AND status = 'active'"), 1);
    // The exchange stored the selection; the initial sync then stores the
    // account that Plaid still describes for the item (real Plaid shares only
    // the accounts chosen in Link, this fake shares all three).
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 5);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE plaid_account_id = 'picked-acc-1' AND "
                    "institution_name = 'First Bank'"), 1);
    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"New account from Plaid stored", "item_id=item-picked", "plaid_account_id=picked-acc-1"}),
              "") << log;
    // selected=4 counts the raw selection, unknown and repeated ids included; total=3 is what
    // Plaid returned.
    EXPECT_NE(line_with(log, {"Filtering to user-selected accounts", "selected=4", "total=3"}), "") << log;
    // The whole link with its empty selection did not filter, so the message appears once.
    EXPECT_EQ(occurrences(log, "Filtering to user-selected accounts"), 1u);
    EXPECT_NE(line_with(log, {"Plaid token exchanged and accounts stored", "item_id=item-picked", "accounts_stored=2"}),
              "");
    EXPECT_NE(line_with(log, {"Triggering initial transaction sync", "item_id=item-whole"}), "");
    // The public token is logged only as its first 12 characters.
    EXPECT_NE(line_with(log, {"exchange_public_token called", "token_prefix=public-picke"}), "") << log;
    // Successful links remove nothing at Plaid.
    EXPECT_TRUE(bank_.removed().empty());
}

TEST_F(LinkCommands, DuplicateInstitutionIsRefusedWithTheBestNameAndItsNewItemRemovedAtPlaid) {
    struct Case {
        const char* what;
        std::optional<std::string> stored_name;
        std::optional<std::string> given_name;
        std::string expected;
    };
    // Name order for the refusal: the stored name, else the given one, else the institution id. An
    // empty stored name still counts as a name and is returned empty.
    const std::vector<Case> cases = {
        {"stored name", "Stored Bank", "Given Bank", "DUPLICATE_INSTITUTION:Stored Bank"},
        {"no stored name: the given one", std::nullopt, "Given Bank", "DUPLICATE_INSTITUTION:Given Bank"},
        {"no name at all: the institution id", std::nullopt, std::nullopt, "DUPLICATE_INSTITUTION:ins_dup"},
        {"an empty stored name", std::string(""), "Given Bank", "DUPLICATE_INSTITUTION:"},
    };
    // Every item must exist at Plaid before the driver starts.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bank_.add_item(bank_item("orig" + std::to_string(i), 1, 0));
        bank_.add_item(bank_item("dup" + std::to_string(i), 1, 0));
    }
    auto driver = start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Case 2 uses ins_dup so the id fallback is recognisable. Every case has its own
        // institution, so earlier cases never collide with later ones.
        const std::string institution = i == 2 ? "ins_dup" : "ins_" + std::to_string(i);
        auto original = driver->invoke("exchange_public_token", exchange_args("public-orig" + std::to_string(i),
                                                                              institution, cases[i].stored_name));
        ASSERT_EQ(original["ok"], true) << original.dump();
        auto duplicate = driver->invoke(
            "exchange_public_token", exchange_args("public-dup" + std::to_string(i), institution, cases[i].given_name));
        EXPECT_EQ(duplicate["error"], cases[i].expected) << duplicate.dump();
    }
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);
    // Refused links leave neither an item nor accounts in the store.
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE item_id LIKE 'item-dup%'"), 0);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts WHERE plaid_item_id LIKE 'item-dup%'"), 0);
    // Each refused link's new item is removed at Plaid through its access token, in case order.
    EXPECT_EQ(bank_.removed(), (std::vector<std::string>{"access-dup0", "access-dup1", "access-dup2", "access-dup3"}));
    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"Duplicate institution detected — rejecting second link", "institution_id=ins_0",
                              "existing_item_id=item-orig0"}), "") << log;
}

TEST_F(LinkCommands, AFailedAccountFetchOrWriteLeavesNoItemHereOrAtPlaid) {
    bank_.add_item(bank_item("fetch", 2, 0));
    auto write = bank_item("write", 2, 0);
    // This name matches the trigger planted below, so the second account's insert fails.
    write.accounts[1]["name"] = "Explode";
    bank_.add_item(write);
    bank_.add_item(bank_item("again", 2, 0));
    auto driver = start();
    // The account fetch fails after the token exchange, so access-fetch must be removed at Plaid.
    bank_.plaid().reply_error("/accounts/get", 500, "INTERNAL_SERVER_ERROR", "try later");
    EXPECT_EQ(
        driver->invoke("exchange_public_token", exchange_args("public-fetch", "ins_fetch", "Fetch Bank"))["error"],
        "Plaid get_accounts failed: Plaid API error (HTTP 500): INTERNAL_SERVER_ERROR - try later");

    // The second account's insert fails: the first one's write goes back too.
    ASSERT_TRUE(store()->execute("CREATE TRIGGER planted_failure BEFORE INSERT ON accounts WHEN NEW.name = 'Explode' "
                                 "BEGIN SELECT RAISE(ABORT, 'planted write failure'); END"));
    auto failed = driver->invoke("exchange_public_token", exchange_args("public-write", "ins_write", "Write Bank"));
    EXPECT_EQ(failed["error"], "DB error inserting account: (code: 19) planted write failure") << failed.dump();

    // Neither institution is blocked as a duplicate afterwards.
    ASSERT_TRUE(store()->execute("DROP TRIGGER planted_failure"));
    // Sets the next exchange reply to the again item's access token and item id.
    bank_.plaid().reply_exchange("access-again", "item-again");
    // Reuses ins_fetch to show the failed link left no record that would block a new link as a
    // duplicate.
    auto again = driver->invoke("exchange_public_token", exchange_args("public-again", "ins_fetch", "Fetch Bank"));
    EXPECT_EQ(again["ok"], true) << again.dump();
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);

    // Only the again item and its two accounts remain: the write item's first account was rolled
    // back with the failed second one.
    EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items"), 1);
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 2);
    EXPECT_EQ(bank_.removed(), (std::vector<std::string>{"access-fetch", "access-write"}));
    const auto log = driver->stderr_text();
    // Failed links never start an initial sync.
    EXPECT_EQ(occurrences(log, "Triggering initial transaction sync"), 1u) << log;
}

TEST_F(LinkCommands, ARemovalThatFailsAtPlaidIsAWarningAndTheAnswerStaysTheRefusal) {
    bank_.add_item(bank_item("orig", 1, 0));
    bank_.add_item(bank_item("dup", 1, 0));
    auto driver = start();
    ASSERT_EQ(driver->invoke("exchange_public_token", exchange_args("public-orig", "ins_x", "X Bank"))["ok"], true);
    // Removing the refused item at Plaid now fails.
    bank_.plaid().reply_error("/item/remove", 500, "INTERNAL_SERVER_ERROR", "cannot remove now");
    // No name is given, so the refusal carries the stored X Bank.
    EXPECT_EQ(driver->invoke("exchange_public_token", exchange_args("public-dup", "ins_x"))["error"],
              "DUPLICATE_INSTITUTION:X Bank");
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);
    const auto log = driver->stderr_text();
    // The removal failure is logged as a warning with the item id and Plaid's error code, and the
    // answer stays the refusal.
    EXPECT_NE(line_with(log, {" WARN ", "Failed to remove refused link's item at Plaid (non-fatal)", "item_id=item-dup",
                              "INTERNAL_SERVER_ERROR"}), "") << log;
}

// Each round adds two items with two accounts each for one institution.
TEST_F(LinkCommands, TwoExchangesOfOneInstitutionAtOnceLeaveExactlyOneItem) {
    for (int round = 0; round < 3; ++round) {
        bank_.add_item(bank_item("race" + std::to_string(round) + "a", 2, 5));
        bank_.add_item(bank_item("race" + std::to_string(round) + "b", 2, 5));
    }
    auto driver = start();
    for (int round = 0; round < 3; ++round) {
        const std::string r = std::to_string(round);
        const std::string institution = "ins_race" + r;
        // Both requests are sent before either reply is awaited, so the two exchanges run at the
        // same time.
        driver->send_line(Json{{"id", "a" + r}, {"invoke", "exchange_public_token"},
                               {"args", exchange_args("public-race" + r + "a", institution, "Race Bank")}}.dump());
        driver->send_line(Json{{"id", "b" + r}, {"invoke", "exchange_public_token"},
                               {"args", exchange_args("public-race" + r + "b", institution, "Race Bank")}}.dump());
        auto a = driver->wait_reply("a" + r);
        auto b = driver->wait_reply("b" + r);
        ASSERT_TRUE(a && b);
        // Exactly one of the two must succeed.
        EXPECT_NE((*a)["ok"], (*b)["ok"]) << a->dump() << b->dump();
        // Picks whichever reply was not ok.
        const Json& refused = (*a)["ok"] == true ? *b : *a;
        EXPECT_EQ(refused["error"], "DUPLICATE_INSTITUTION:Race Bank");
        // The store holds one item for the institution after each round.
        EXPECT_EQ(count("SELECT count(*) AS n FROM plaid_items WHERE institution_id = '" + institution + "'"), 1);
    }
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);
    // One refused item is removed at Plaid per round, three in all.
    EXPECT_EQ(bank_.removed().size(), 3u);
    // Three winning items with two accounts each make 6.
    EXPECT_EQ(count("SELECT count(*) AS n FROM accounts"), 6);
}

TEST_F(LinkCommands, OutsideInputIsStoredAndAnsweredAsGivenWithoutBreakingALogLine) {
    // A 100 KiB public token.
    const std::string long_token = "public-long" + std::string(100 * 1024, 'x');
    auto item = bank_item("odd", 1, 0);
    item.public_token = long_token;
    bank_.add_item(item);
    bank_.add_item(bank_item("dup", 1, 0));
    // Quotes, a newline, markup and 10 KiB of text in the institution name.
    const std::string name = "Bank \"Quoted\"\nSecond line <b>markup</b> 'single' " + std::string(10 * 1024, 'n');
    auto driver = start();
    // The institution id itself contains a newline and a quote.
    auto linked = driver->invoke("exchange_public_token", exchange_args(long_token, "ins_odd\n\"", name));
    ASSERT_EQ(linked["ok"], true) << linked.dump().substr(0, 300);
    EXPECT_EQ(linked["value"][0]["institution_name"], name);
    // The refusal returns the stored name unchanged.
    EXPECT_EQ(driver->invoke("exchange_public_token", exchange_args("public-dup", "ins_odd\n\""))["error"],
              "DUPLICATE_INSTITUTION:" + name);
    wait_idle(*driver);
    EXPECT_EQ(driver->finish(), 0);
    // The long token reaches Plaid unchanged.
    EXPECT_EQ(bank_.plaid().bodies_to("/item/public_token/exchange")[0]["public_token"], long_token);

    const auto log = driver->stderr_text();
    EXPECT_NE(line_with(log, {"exchange_public_token called", "token_prefix=public-longx"}), "");
    // The logged prefix holds a single x, so a run of 64 would mean more of the token was written.
    EXPECT_EQ(log.find(std::string(64, 'x')), std::string::npos)
        << "more of the public token than its prefix was logged";
    // A line beginning with "Second line" or a quote would mean a raw newline from the name or the
    // id split a log line.
    for (const auto& line : lines_of(log)) {
        EXPECT_FALSE(line.starts_with("Second line")) << "a log line was broken";
        EXPECT_FALSE(line.starts_with("\"")) << "a log line was broken: " << line.substr(0, 80);
    }
}

}  // namespace
}  // namespace tavolen::testing
