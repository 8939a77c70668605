#include <gtest/gtest.h>

#include <cmath>

#include "common/utf8.hpp"
#include "simplefin/account_set.hpp"
#include "simplefin/setup_token.hpp"
#include "support/fakes/fake_simplefin.hpp"

namespace tavolen::simplefin {
namespace {

TEST(SetupToken, DecodesTheClaimUrlTrimmingWhiteSpace) {
    const std::string url = "https://bridge.example/simplefin/claim/ABC123";
    const std::string token = testing::base64_encode(url);
    for (const std::string& given : {token, token + "\n", "  " + token + "\r\n\t", token + " "}) {
        auto decoded = claim_url_from_token(given);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, url);
    }
    // White space around the URL inside the token is trimmed as well.
    auto padded = claim_url_from_token(testing::base64_encode("\n " + url + " \n"));
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_EQ(*padded, url);
}

TEST(SetupToken, RejectsTextThatIsNotCanonicalBase64) {
    const std::string token = testing::base64_encode("https://bridge.example/claim/x");
    const std::string cases[] = {
        "not base64!",
        token.substr(0, token.size() - 1),     // truncated
        "aHR0cHM6Ly9h\nYi5j",                  // a line break inside
        "aHR0cA",                              // padding missing
        "aHR0cA===",                           // too much padding
        "QR==",                                // non-zero trailing bits
        "aHR0-cA==",                           // URL-safe alphabet
        "aHR0cA==aHR0",                        // data after padding
        std::string("aHR0\0cA==", 9),
        "2UuZXhhbXBsZS9\xb0" "bGFpbS9\xcb\xfc",  // bytes above 0x7f, which libsodium alone would take
    };
    for (const auto& c : cases) {
        auto decoded = claim_url_from_token(c);
        ASSERT_FALSE(decoded) << c;
        EXPECT_EQ(decoded.error().rfind("SimpleFIN: invalid setup token: ", 0), 0u) << decoded.error();
    }
    EXPECT_TRUE(decode_base64("QQ=="));
    EXPECT_EQ(*decode_base64(""), "");
}

TEST(SetupToken, DecodedBytesMustBeUtf8) {
    auto decoded = claim_url_from_token(testing::base64_encode("https://bridge.example/\xff\xfe"));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().rfind("SimpleFIN: claim URL not UTF-8: ", 0), 0u) << decoded.error();
    auto accented = claim_url_from_token(testing::base64_encode("https://bridge.example/caf\xc3\xa9"));
    EXPECT_TRUE(accented);
}

TEST(Utf8, WellFormedAndIllFormedSequences) {
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"plain", std::nullopt},
        {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", std::nullopt},
        {"a\x80", 1},
        {"\xc0\xaf", 0},          // overlong
        {"\xed\xa0\x80", 0},      // surrogate
        {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
        {"ab\xe6\x97", 2},        // truncated
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(first_invalid_utf8(bytes), expected) << bytes;
    EXPECT_EQ(utf8_lossy("a\xffz\xc3\xa9"), "a\xEF\xBF\xBDz\xc3\xa9");
}

TEST(Balance, DecimalTextsOnly) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1234.56", 1234.56}, {"-12.5", -12.5}, {"+3", 3.0}, {"0", 0.0}, {".5", 0.5}, {"5.", 5.0},
        {"1e3", 1000.0}, {"2.5E-1", 0.25},
        {"1,234.56", std::nullopt}, {"$5", std::nullopt}, {"", std::nullopt}, {" 5", std::nullopt},
        {"5 ", std::nullopt}, {"inf", std::nullopt}, {"NaN", std::nullopt}, {"infinity", std::nullopt},
        {"1e400", std::nullopt}, {"1e", std::nullopt}, {".", std::nullopt}, {"--1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_balance(text), expected) << '"' << text << '"';
}

TEST(AccountSet, ReadsAccountsWithOptionalMembers) {
    auto set = read_account_set(
        R"({"errors":["Connection to Bank A may need attention"],"accounts":[)"
        R"({"org":{"domain":"bank.example","name":null,"sfin-url":"x"},"id":"ACT-1","name":"Brokerage","currency":"USD",)"
        R"("balance":"100.50","available-balance":"90.00","balance-date":1700000000,"transactions":[]},)"
        R"({"org":{},"id":"ACT-2","name":"IRA","currency":"USD","balance":"1,000.00"}]})");
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->errors.size(), 1u);
    ASSERT_EQ(set->accounts.size(), 2u);
    EXPECT_EQ(set->accounts[0].org.domain, "bank.example");
    EXPECT_FALSE(set->accounts[0].org.name);
    EXPECT_EQ(set->accounts[0].available_balance, "90.00");
    EXPECT_FALSE(set->accounts[1].available_balance);
    EXPECT_FALSE(set->accounts[1].org.domain);
}

TEST(AccountSet, CurrentProtocolFormAndTheTransitionBetweenForms) {
    // Both error forms (a server in transition): the messages are logged once.
    auto both = read_account_set(
        R"({"errlist":[{"code":"con.auth","message":"Authentication required"}],"errors":["Authentication required"],)"
        R"("connections":[{"conn_id":"C","name":"Bank"}],)"
        R"("accounts":[{"id":"a","conn_id":"C","name":"n","currency":"USD","balance":"1"},)"
        R"({"org":{"name":"Own org"},"conn_id":"C","id":"b","name":"n","currency":"USD","balance":"1"}]})");
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->errors, std::vector<std::string>{"Authentication required"});
    EXPECT_EQ(both->accounts[0].org.name, "Bank");
    EXPECT_EQ(both->accounts[1].org.name, "Own org");  // an account's own org wins
    auto bare = read_account_set(R"({"errlist":[{"code":"x"}],"accounts":[]})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->errors, std::vector<std::string>{"x"});

    const std::pair<std::string, std::string> failures[] = {
        {R"({"errlist":["text"],"accounts":[]})", "errlist"},
        {R"({"errlist":[{"msg":5}],"accounts":[]})", "msg"},
        {R"({"errlist":[],"errors":[1],"accounts":[]})", "errors"},
        {R"({"errlist":[],"connections":[{"name":"no id"}],"accounts":[]})", "missing field `conn_id`"},
        {R"({"errlist":[],"connections":{},"accounts":[]})", "connections"},
        {R"({"errlist":[],"accounts":[{"conn_id":7,"id":"a","name":"n","currency":"USD","balance":"1"}]})", "conn_id"},
    };
    for (const auto& [body, detail] : failures) {
        auto set = read_account_set(body);
        ASSERT_FALSE(set) << body;
        EXPECT_NE(set.error().find(detail), std::string::npos) << body << " -> " << set.error();
    }
}

// The messages a reply carries for the user, in each form the protocol has
// had: version 1's `errors` texts, version 2's `errlist` objects (`msg`, or
// `message` as its quick-start example spells it), among them those of one
// connection (`conn_id`) or one account (`account_id`), and both lists at once.
TEST(AccountSet, MessagesOfEveryFormJoinedEachOnce) {
    using Texts = std::vector<std::string>;
    const std::pair<std::string, Texts> cases[] = {
        {R"({"errors":["You must reauthenticate."],"accounts":[]})", {"You must reauthenticate."}},
        {R"({"errors":[],"accounts":[]})", {}},
        {R"({"errlist":[{"code":"gen.auth","msg":"No credentials provided"},)"
         R"({"code":"con.auth","msg":"Authentication failed for My Bank - Jim","conn_id":"CON-21983498"},)"
         R"({"code":"act.failed","msg":"Failed to get all transactions. Try again later.","account_id":"ACT-1982398"}],)"
         R"("connections":[],"accounts":[]})",
         {"No credentials provided", "Authentication failed for My Bank - Jim",
          "Failed to get all transactions. Try again later."}},
        {R"({"errlist":[{"code":"con.auth","message":"Authentication required","conn_id":"CON-1"}],)"
         R"("connections":[{"conn_id":"CON-1","name":"My Bank - James","org_id":"INST-1","sfin_url":"https://mybank.com"}],)"
         R"("accounts":[]})",
         {"Authentication required"}},
        // A server in transition: the same messages in both lists count once,
        // another one in the old list still counts.
        {R"({"errlist":[{"code":"con.auth","msg":"Authentication required"}],)"
         R"("errors":["Authentication required","Bank B is down"],"accounts":[]})",
         {"Authentication required", "Bank B is down"}},
        {R"({"errors":["Bank B is down","Bank B is down"],"accounts":[]})", {"Bank B is down"}},
        {R"({"errlist":[{"code":"gen.","msg":""}],"errors":[""],"accounts":[]})", {}},
        {R"({"errlist":[],"errors":["<b>Re-link</b> & retry"],"accounts":[]})", {"<b>Re-link</b> & retry"}},
    };
    for (const auto& [body, expected] : cases) {
        auto set = read_account_set(body);
        ASSERT_TRUE(set) << body << " -> " << set.error();
        EXPECT_EQ(set->errors, expected) << body;
    }
}

TEST(AccountSet, StrictReadingTable) {
    const std::string account = R"({"org":{},"id":"a","name":"n","currency":"USD","balance":"1"})";
    const std::pair<std::string, std::string> failures[] = {
        {R"({"accounts":[]})", "missing field `errors`"},
        {R"({"errors":[]})", "missing field `accounts`"},
        {R"({"errors":[1],"accounts":[]})", "errors"},
        {R"({"errors":null,"accounts":[]})", "errors"},
        {R"({"errors":[],"accounts":[{"id":"a","name":"n","currency":"USD","balance":"1"}]})", "missing field `org`"},
        {R"({"errors":[],"accounts":[{"org":null,"id":"a","name":"n","currency":"USD","balance":"1"}]})", "org"},
        {R"({"errors":[],"accounts":[{"org":{},"id":"a","name":"n","currency":"USD","balance":1.5}]})", "balance"},
        {R"({"errors":[],"accounts":[{"org":{"name":5},"id":"a","name":"n","currency":"USD","balance":"1"}]})", "name"},
        {R"({"errors":[],"accounts":[{"org":{},"id":"a","id":"b","name":"n","currency":"USD","balance":"1"}]})",
         "duplicate field `id`"},
        {R"({"errors":[],"accounts":[)" + account + "," + R"({"org":{}}]})", "missing field"},
        {R"({"errors":[],"accounts":[]} trailing)", "invalid JSON"},
        {"", "invalid JSON"},
        {std::string(1000, '['), "nested"},
    };
    for (const auto& [body, detail] : failures) {
        auto set = read_account_set(body);
        ASSERT_FALSE(set) << body;
        EXPECT_NE(set.error().find(detail), std::string::npos) << body << " -> " << set.error();
    }
    EXPECT_TRUE(read_account_set(R"({"errors":[],"accounts":[)" + account + R"(],"x-api-message":["m"]})"));
}

}  // namespace
}  // namespace tavolen::simplefin
