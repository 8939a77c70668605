/*
 * Tests the strict reply reader read_reply<T> on the wire types. The main table test feeds each
 * body through a per-type wrapper that turns the result into a failure detail, where an empty
 * string means success. It then checks the outcome and, when a case gives one, a fragment of that
 * detail. Further tests check decoded values of sync pages and accounts, the rule that picks a
 * currency code, and that failure details never echo body content.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "plaid/wire.hpp"

namespace tavolen::plaid {
namespace {

// The detail of a failed read, or "" when the body read.
template <typename T>
std::string failure_of(const std::string& body) {
    // The result converts to bool and carries error() on failure, so one expression can report
    // either outcome.
    auto r = read_reply<T>(body);
    // An empty detail on failure becomes a marker, because "" is reserved for success; without it,
    // a failed read with no detail would pass as ok in the table loop.
    return r ? std::string() : (r.error().empty() ? std::string("(empty detail)") : r.error());
}

// Places the given member text inside the single element of "added", with every other required
// page member filled in, so a case varies only the transaction.
std::string sync_with_txn(const std::string& txn_members) {
    return R"({"added":[{)" + txn_members + R"(}],"modified":[],"removed":[],"has_more":false,"next_cursor":"c1"})";
}

// The pending member is kept last so cases can cut at rfind(',') and swap it. For example, cutting
// before ,"pending":false leaves text ending in "name":"Coffee", to which a replacement pending
// member is appended.
const std::string kTxn =
    R"("transaction_id":"t1","account_id":"a1","amount":12.5,"date":"2026-01-02","name":"Coffee","pending":false)";

// One row of the table: a label for the failure message, the wrapper to run, the body, and the
// expected outcome.
struct Case {
    const char* what;
    // Holds one of the k* wrappers below, which lets rows for different reply types share one
    // array.
    std::function<std::string(const std::string&)> read;  // "" on success
    std::string body;
    bool ok;
    // Left empty when only the failure itself matters. Otherwise it must appear somewhere inside
    // the failure detail.
    std::string detail = {};  // a part of the failure detail
};

// Each constant names one failure_of instance so table rows can pick the reply type by name.
const auto kSync = failure_of<TransactionsSyncResponse>;
const auto kAccounts = failure_of<AccountsResponse>;
const auto kRecurring = failure_of<RecurringGetResponse>;
const auto kLink = failure_of<CreateLinkTokenResponse>;
const auto kExchange = failure_of<ExchangeResponse>;
const auto kError = failure_of<PlaidApiErrorResponse>;

// Builds depth open brackets followed by depth close brackets. For example, nested(3) is "[[[]]]".
// The table accepts depth 60 in a skipped value and rejects depth 100 with a detail mentioning
// nesting.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// Among the rules pinned here: a repeated known key fails even when one copy is null, while a
// repeated unknown key is skipped. Keys match case-sensitively after unescaping, a byte-order mark
// or any trailing content fails the read, and one bad list element fails the whole page.
TEST(WireRead, StrictReadingTable) {
    // A complete recurring stream, used by the "a full stream" row.
    const std::string stream =
        R"({"stream_id":"s1","account_id":"a1","average_amount":{"amount":9.99},"transaction_ids":["x"]})";
    // Null is treated differently per reply. The sync page accepts "accounts":null as no accounts,
    // AccountsResponse rejects it, and transaction_ids accepts null. Balances may be {} but not
    // null or missing.
    const Case cases[] = {
        {"minimal sync page", kSync, R"({"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":""})",
         true},
        {"members in any order, unknown keys of every kind skipped", kSync,
         R"({"next_cursor":"c","extra":{"deep":[1,{"x":null}]},"has_more":true,"removed":[{"transaction_id":"r","account_id":null}],)"
         R"("modified":[],"added":[],"request_id":"req","total":3.5,"flag":false})",
         true},
        {"whitespace around the value", kSync, " \t\r\n" + sync_with_txn(kTxn) + " \n\t\r ", true},
        {"character after the value", kSync, sync_with_txn(kTxn) + " x", false, "invalid JSON"},
        {"second value after the first", kSync, sync_with_txn(kTxn) + "{}", false},
        {"byte-order mark", kSync, "\xEF\xBB\xBF" + sync_with_txn(kTxn), false},
        {"empty body", kSync, "", false},
        {"null body", kSync, "null", false},
        {"array instead of object", kSync, R"([[],[],[],false,"c"])", false},
        {"accounts null", kSync,
         R"({"added":[],"modified":[],"removed":[],"accounts":null,"has_more":false,"next_cursor":""})", true},
        {"accounts empty", kSync,
         R"({"added":[],"modified":[],"removed":[],"accounts":[],"has_more":false,"next_cursor":""})", true},
        {"an account without balances", kSync,
         R"({"added":[],"modified":[],"removed":[],"accounts":[{"account_id":"a","name":"A","type":"depository"}],)"
         R"("has_more":false,"next_cursor":""})",
         false, "struct PlaidAccount: missing field `balances`"},
        {"accounts not a list", kSync,
         R"({"added":[],"modified":[],"removed":[],"accounts":{},"has_more":false,"next_cursor":""})", false},
        {"missing has_more", kSync, R"({"added":[],"modified":[],"removed":[],"next_cursor":"c"})", false,
         "struct TransactionsSyncResponse: missing field `has_more`"},
        {"null next_cursor", kSync, R"({"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":null})",
         false, "next_cursor"},
        {"has_more given twice", kSync,
         R"({"added":[],"modified":[],"removed":[],"has_more":false,"has_more":true,"next_cursor":"c"})", false,
         "duplicate field `has_more`"},
        {"unknown key given twice is still skipped", kSync,
         R"({"x":1,"x":2,"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":"c"})", true},
        {"pending missing", kSync,
         sync_with_txn(R"("transaction_id":"t1","account_id":"a1","amount":1,"date":"d","name":"n")"), false,
         "struct PlaidTransaction: missing field `pending`"},
        {"pending null", kSync, sync_with_txn(kTxn.substr(0, kTxn.rfind(',')) + R"(,"pending":null)"), false},
        {"pending as a string", kSync, sync_with_txn(kTxn.substr(0, kTxn.rfind(',')) + R"(,"pending":"false")"), false},
        {"Pending in another case is an unknown key", kSync,
         sync_with_txn(kTxn.substr(0, kTxn.rfind(',')) + R"(,"Pending":false)"), false, "missing field `pending`"},
        {"escaped key matches after unescaping", kSync,
         sync_with_txn(kTxn.substr(0, kTxn.rfind(',')) + R"(,"pend\u0069ng":false)"), true},
        {"amount as a string", kSync,
         sync_with_txn(R"("transaction_id":"t","account_id":"a","amount":"12","date":"d","name":"n","pending":true)"),
         false, "amount"},
        {"amount with exponent", kSync,
         sync_with_txn(R"("transaction_id":"t","account_id":"a","amount":-1.5e2,"date":"d","name":"n","pending":true)"),
         true},
        {"amount out of double range", kSync,
         sync_with_txn(R"("transaction_id":"t","account_id":"a","amount":1e400,"date":"d","name":"n","pending":true)"),
         false},
        {"optional field given twice, once null", kSync,
         sync_with_txn(kTxn + R"(,"merchant_name":null,"merchant_name":"M")"), false,
         "duplicate field `merchant_name`"},
        {"merchant_name of the wrong type", kSync, sync_with_txn(kTxn + R"(,"merchant_name":7)"), false},
        {"category null", kSync, sync_with_txn(kTxn + R"(,"personal_finance_category":null)"), true},
        {"category empty object", kSync, sync_with_txn(kTxn + R"(,"personal_finance_category":{})"), false,
         "struct PersonalFinanceCategory: missing field `primary`"},
        {"category as a string", kSync, sync_with_txn(kTxn + R"(,"personal_finance_category":"FOOD")"), false},
        {"one bad element fails the page", kSync,
         R"({"added":[{)" + kTxn +
             R"(},{"transaction_id":"t2"}],"modified":[],"removed":[],"has_more":false,"next_cursor":"c"})",
         false},
        {"removed entry without id", kSync,
         R"({"added":[],"modified":[],"removed":[{}],"has_more":false,"next_cursor":"c"})", false,
         "struct RemovedTransaction"},
        {"added not a list", kSync, R"({"added":{},"modified":[],"removed":[],"has_more":false,"next_cursor":"c"})",
         false},
        {"invalid UTF-8 inside a text", kSync,
         sync_with_txn(R"("transaction_id":"t","account_id":"a","amount":1,"date":"d","name":"n)"
                       "\xC3\x28"
                       R"(","pending":true)"),
         false},
        {"truncated body", kSync, sync_with_txn(kTxn).substr(0, 40), false},
        {"deep nesting in a skipped value", kSync,
         R"({"x":)" + nested(60) + R"(,"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":"c"})",
         true},
        {"nesting past the limit", kSync,
         R"({"x":)" + nested(100) + R"(,"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":"c"})",
         false, "nested"},
        {"hostile nesting depth", kSync, nested(200000), false},

        {"balances null", kAccounts,
         R"({"accounts":[{"account_id":"a","name":"n","type":"depository","balances":null}]})", false, "balances"},
        {"balances missing", kAccounts, R"({"accounts":[{"account_id":"a","name":"n","type":"depository"}]})", false,
         "struct PlaidAccount: missing field `balances`"},
        {"balances empty", kAccounts,
         R"({"accounts":[{"account_id":"a","name":"n","type":"depository","balances":{}}]})", true},
        {"balance of the wrong type", kAccounts,
         R"({"accounts":[{"account_id":"a","name":"n","type":"t","balances":{"current":"1.00"}}]})", false},
        {"subtype of the wrong type", kAccounts,
         R"({"accounts":[{"account_id":"a","name":"n","type":"t","subtype":3,"balances":{}}]})", false},
        {"no accounts", kAccounts, R"({"accounts":[]})", true},
        {"accounts null", kAccounts, R"({"accounts":null})", false},

        {"recurring with empty lists", kRecurring, R"({"inflow_streams":[],"outflow_streams":[]})", true},
        {"a full stream", kRecurring, R"({"inflow_streams":[)" + stream + R"(],"outflow_streams":[]})", true},
        {"transaction_ids null", kRecurring,
         R"({"inflow_streams":[{"stream_id":"s","account_id":"a","average_amount":{"amount":1},"transaction_ids":null}],"outflow_streams":[]})",
         true},
        {"one transaction id not a text", kRecurring,
         R"({"inflow_streams":[{"stream_id":"s","account_id":"a","average_amount":{"amount":1},"transaction_ids":["x",5]}],"outflow_streams":[]})",
         false},
        {"average_amount null", kRecurring,
         R"({"inflow_streams":[],"outflow_streams":[{"stream_id":"s","account_id":"a","average_amount":null}]})",
         false},
        {"average_amount without amount", kRecurring,
         R"({"inflow_streams":[],"outflow_streams":[{"stream_id":"s","account_id":"a","average_amount":{}}]})", false,
         "struct StreamAmount"},
        {"outflow_streams missing", kRecurring, R"({"inflow_streams":[]})", false},

        {"link token", kLink, R"({"link_token":"link-1","expiration":"x"})", true},
        {"link token as a number", kLink, R"({"link_token":1})", false},
        {"exchange without item_id", kExchange, R"({"access_token":"a"})", false,
         "struct ExchangeResponse: missing field `item_id`"},
        {"error record", kError, R"({"error_type":"X","error_code":"C","error_message":"M","display_message":null})",
         true},
        {"error record without message", kError, R"({"error_code":"C"})", false},
        {"error code not a text", kError, R"({"error_code":1,"error_message":"M"})", false},
    };
    // Each row runs independently; EXPECT rather than ASSERT lets every failing row report in one
    // run.
    for (const auto& c : cases) {
        const std::string detail = c.read(c.body);
        if (c.ok) {
            // Prints the row label so a failing case can be found in the table.
            EXPECT_EQ(detail, "") << c.what;
        } else {
            // A failure must carry a non-empty detail; failure_of guarantees this even when the
            // reader returns none.
            EXPECT_NE(detail, "") << c.what;
            if (!c.detail.empty()) {
                // The actual detail is printed alongside the label so a wording mismatch is
                // visible.
                EXPECT_NE(detail.find(c.detail), std::string::npos) << c.what << ": " << detail;
            }
        }
    }
}

// Checks that a good page decodes to the expected values, not only that it is accepted.
TEST(WireRead, ValuesOfASyncPage) {
    auto page = read_reply<TransactionsSyncResponse>(
        R"({"added":[{"transaction_id":"t1","account_id":"a1","amount":12,"date":"2026-01-02","name":"Caf\u00e9 \"X\"",)"
        R"("merchant_name":null,"pending":true,"personal_finance_category":{"primary":"FOOD_AND_DRINK","detailed":"FOOD_AND_DRINK_COFFEE"}}],)"
        R"("modified":[],"removed":[{"transaction_id":"gone"}],"has_more":true,"next_cursor":"next"})");
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->added.size(), 1u);
    const auto& t = page->added[0];
    // An integer in the body reads into the double field as 12.0.
    EXPECT_EQ(t.amount, 12.0);
    EXPECT_EQ(t.name, "Café \"X\"");
    // A null optional member reads as empty, the same as an absent one.
    EXPECT_FALSE(t.merchant_name);
    EXPECT_TRUE(t.pending);
    ASSERT_TRUE(t.personal_finance_category);
    EXPECT_EQ(t.personal_finance_category->primary, "FOOD_AND_DRINK");
    // An absent member of the category reads as empty.
    EXPECT_FALSE(t.personal_finance_category->confidence_level);
    EXPECT_TRUE(page->modified.empty());
    ASSERT_EQ(page->removed.size(), 1u);
    EXPECT_EQ(page->removed[0].transaction_id, "gone");
    EXPECT_TRUE(page->has_more);
    EXPECT_EQ(page->next_cursor, "next");
    EXPECT_FALSE(page->request_id);
    // With "accounts" absent, the list is empty rather than failing the read.
    EXPECT_TRUE(page->accounts.empty());

    // A second page that does carry accounts, with "b" listed before "a".
    auto described = read_reply<TransactionsSyncResponse>(
        R"({"added":[],"modified":[],"removed":[],"has_more":false,"next_cursor":"c",)"
        R"("accounts":[{"account_id":"b","name":"B","type":"credit","balances":{}},)"
        R"({"account_id":"a","name":"A","type":"depository","mask":"1234","subtype":"checking",)"
        R"("balances":{"current":10.5,"available":null,"iso_currency_code":"USD","limit":null}}]})");
    ASSERT_TRUE(described) << described.error();
    ASSERT_EQ(described->accounts.size(), 2u);
    // Accounts keep body order, with no sorting by id.
    EXPECT_EQ(described->accounts[0].account_id, "b");
    EXPECT_EQ(described->accounts[1].mask, "1234");
    EXPECT_EQ(described->accounts[1].balances.current, 10.5);
    // A null balance reads as an empty optional while its sibling current holds 10.5.
    EXPECT_FALSE(described->accounts[1].balances.available);
}

// Checks AccountsResponse on the same shapes. An empty balances object yields empty current,
// available and iso_currency_code, and a negative integer balance reads as a double.
TEST(WireRead, AccountsKeepTheirOrderAndEmptyBalancesAreThreeNones) {
    auto r = read_reply<AccountsResponse>(
        R"({"accounts":[{"account_id":"b","name":"B","type":"credit","balances":{}},)"
        R"({"account_id":"a","name":"A","type":"depository","official_name":null,"subtype":"checking","mask":"1234",)"
        R"("balances":{"current":100.25,"available":-3,"iso_currency_code":"USD"}}]})");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->accounts.size(), 2u);
    EXPECT_EQ(r->accounts[0].account_id, "b");
    EXPECT_FALSE(r->accounts[0].balances.current);
    EXPECT_FALSE(r->accounts[0].balances.available);
    EXPECT_FALSE(r->accounts[0].balances.iso_currency_code);
    EXPECT_EQ(r->accounts[1].balances.current, 100.25);
    // -3 in the body reads as -3.0.
    EXPECT_EQ(r->accounts[1].balances.available, -3.0);
    EXPECT_EQ(r->accounts[1].mask, "1234");
    // A null official_name is accepted and reads as empty.
    EXPECT_FALSE(r->accounts[1].official_name);
}

// currency_code() returns the ISO code when present and otherwise the unofficial one. For example,
// EUR together with BTC gives EUR, while null ISO with BTC gives BTC.
TEST(WireRead, AnUnofficialCurrencyStandsInForAMissingIsoCode) {
    // currency holds the expected result, and nullopt means neither code is given.
    struct CurrencyCase {
        const char* balances;
        std::optional<std::string> currency;
    };
    // Null and absent are treated alike for both members, so the last two rows both give nullopt.
    const CurrencyCase cases[] = {
        {R"({"iso_currency_code":"USD","unofficial_currency_code":null})", "USD"},
        {R"({"iso_currency_code":null,"unofficial_currency_code":"BTC"})", "BTC"},
        {R"({"unofficial_currency_code":"DOGE"})", "DOGE"},
        {R"({"iso_currency_code":"EUR","unofficial_currency_code":"BTC"})", "EUR"},
        {R"({"iso_currency_code":null,"unofficial_currency_code":null})", std::nullopt},
        {"{}", std::nullopt},
    };
    // Each row's balances object is placed inside a single minimal account.
    for (const auto& c : cases) {
        auto r = read_reply<AccountsResponse>(
            std::string(R"({"accounts":[{"account_id":"a","name":"A","type":"investment","balances":)") + c.balances +
            "}]}");
        // Every row must read successfully; only the chosen code differs.
        ASSERT_TRUE(r) << c.balances << ": " << r.error();
        EXPECT_EQ(r->accounts[0].balances.currency_code(), c.currency) << c.balances;
    }
    // Read by the same rules as every member: a number there fails the reply.
    EXPECT_FALSE(read_reply<AccountsResponse>(
        R"({"accounts":[{"account_id":"a","name":"A","type":"investment","balances":{"unofficial_currency_code":5}}]})"));
}

// The secret string marks body content; none of it may appear in a failure detail, whatever the
// kind of failure.
TEST(WireRead, FailureDetailNeverQuotesTheBody) {
    const std::string secret = "access-sandbox-SECRET-VALUE";
    // The bodies cover, in order: a wrong type for item_id, a truncated object, trailing text
    // repeating the secret, and a bare non-JSON body.
    const std::string bodies[] = {
        R"({"access_token":")" + secret + R"(","item_id":5})",
        R"({"access_token":")" + secret + R"(")",
        R"({"access_token":")" + secret + R"(","item_id":"i"} trailing )" + secret,
        secret,
    };
    for (const auto& b : bodies) {
        auto r = read_reply<ExchangeResponse>(b);
        // ASSERT stops here if a body is accepted, since the detail check would then read a
        // missing error.
        ASSERT_FALSE(r);
        // Searches for "SECRET" rather than the whole value, so a partly quoted secret also fails
        // the test.
        EXPECT_EQ(r.error().find("SECRET"), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace tavolen::plaid
