#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "platform/deep_link/deep_link.hpp"
#include "platform/deep_link/form_decode.hpp"

namespace tavolen_lib::deep_link {
namespace {

struct Sent {
    std::string event;
    std::string payload;  // compact JSON, key order as sent
};

// Records what the handler emits; can be told to fail like a broken emitter.
struct Recorder {
    std::vector<Sent> sent;
    std::string failure;

    EmitFn emitter() {
        return [this](std::string_view event,
                      const nlohmann::ordered_json& payload) -> tavolen::Result<void, std::string> {
            if (!failure.empty()) return tavolen::fail(failure);
            sent.push_back({std::string(event), payload.dump()});
            return {};
        };
    }
};

struct Handled {
    std::vector<Sent> sent;
    std::vector<tavolen::log::Event> logs;
};

Handled handle(const std::vector<std::string>& urls) {
    tavolen::log::Capture capture;
    Recorder recorder;
    handle_opened_urls(urls, recorder.emitter());
    return {recorder.sent, capture.events()};
}

std::vector<std::string> messages(const Handled& h) {
    std::vector<std::string> out;
    for (const auto& e : h.logs) out.push_back(std::string(tavolen::log::level_name(e.level)) + " " + e.message);
    return out;
}

TEST(FormDecoding, FollowsBrowserRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"a+b", "a b"},
        {"a%20b", "a b"},
        {"%2B", "+"},
        {"%41%42c", "ABc"},
        {"%zz", "%zz"},          // malformed escape stays literal
        {"%4", "%4"},            // truncated escape at the end
        {"%", "%"},
        {"100%", "100%"},
        {"%C3%A9", "\xC3\xA9"},  // UTF-8 é
        {"%FF", "\xEF\xBF\xBD"}, // invalid UTF-8 -> U+FFFD
        {"a%C3", "a\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_form_component(in), out) << in;
}

TEST(FormDecoding, SplitsPairsSkipsEmptySequencesAndKeepsOrder) {
    auto pairs = parse_form("a=1&&b&c=&=d&a=2&e=x=y");
    std::vector<std::pair<std::string, std::string>> want = {
        {"a", "1"}, {"b", ""}, {"c", ""}, {"", "d"}, {"a", "2"}, {"e", "x=y"}};
    EXPECT_EQ(pairs, want);
}

TEST(DeepLink, LinkCompleteEmitsPayloadWithAlphabeticalKeys) {
    auto h = handle(
        {"tavolen://link-complete?public_token=public-sandbox-1&institution_id=ins_3&institution_name=Chase+Bank"});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].event, "plaid-link-complete");
    EXPECT_EQ(h.sent[0].payload,
              R"({"institution_id":"ins_3","institution_name":"Chase Bank","public_token":"public-sandbox-1"})");
    std::vector<std::string> want = {
        " INFO RunEvent::Opened received URL: tavolen://link-complete",
        " INFO Emitting plaid-link-complete event (institution_id=Some(\"ins_3\"), institution_name=Some(\"Chase "
        "Bank\"))",
    };
    EXPECT_EQ(messages(h), want);
    for (const auto& e : h.logs) EXPECT_EQ(e.target, "tavolen_lib");
}

TEST(DeepLink, RepeatedKeyLastValueWinsAndAbsentInstitutionIsNull) {
    auto h = handle({"tavolen://link-complete?public_token=first&public_token=second"});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].payload, R"({"institution_id":null,"institution_name":null,"public_token":"second"})");
    EXPECT_EQ(messages(h).back(),
              " INFO Emitting plaid-link-complete event (institution_id=None, institution_name=None)");
}

TEST(DeepLink, EmptyPublicTokenCountsAsPresent) {
    auto h = handle({"tavolen://link-complete?public_token=&institution_id="});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].payload, R"({"institution_id":"","institution_name":null,"public_token":""})");
}

TEST(DeepLink, UpdateModeEmitsOnlyUpdateEvenWithPublicToken) {
    auto h = handle({"tavolen://link-complete?mode=update&item_id=item-42&public_token=tok"});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].event, "plaid-update-complete");
    EXPECT_EQ(h.sent[0].payload, R"({"item_id":"item-42"})");
    ASSERT_EQ(h.logs.size(), 2u);
    EXPECT_EQ(h.logs[1].message, "Emitting plaid-update-complete event");
    ASSERT_NE(h.logs[1].field("item_id"), nullptr);
    EXPECT_EQ(*h.logs[1].field("item_id"), "item-42");
}

TEST(DeepLink, ModeComparisonIsExact) {
    auto h = handle({"tavolen://link-complete?mode=Update&item_id=i&public_token=tok"});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].event, "plaid-link-complete");
}

TEST(DeepLink, IncompleteLinksWarnAndEmitNothing) {
    auto h = handle({"tavolen://link-complete?mode=update&public_token=secret-tok",
                     "tavolen://link-complete?institution_id=ins_1"});
    EXPECT_TRUE(h.sent.empty());
    std::vector<std::string> want = {
        " INFO RunEvent::Opened received URL: tavolen://link-complete",
        " WARN tavolen://link-complete?mode=update missing item_id: tavolen://link-complete",
        " INFO RunEvent::Opened received URL: tavolen://link-complete",
        " WARN tavolen://link-complete URL missing public_token: tavolen://link-complete",
    };
    EXPECT_EQ(messages(h), want);
}

TEST(DeepLink, SyncOtherHostsAndSchemesAreOnlyLogged) {
    auto h =
        handle({"tavolen://sync?public_token=x", "tavolen://settings/x?y=1", "tavolen:link-complete?public_token=t",
                "https://example.com/link-complete?public_token=t", "tavolen:///link-complete?public_token=t"});
    EXPECT_TRUE(h.sent.empty());
    std::vector<std::string> want = {
        " INFO RunEvent::Opened received URL: tavolen://sync",
        " INFO tavolen://sync received \u2014 app open will trigger unlock/sync flow",
        " INFO RunEvent::Opened received URL: tavolen://settings/x",
        " WARN RunEvent::Opened: unrecognized tavolen host, ignoring: tavolen://settings/x",
        " INFO RunEvent::Opened received URL: <redacted>",
        " WARN RunEvent::Opened: unrecognized tavolen host, ignoring: <redacted>",
        " INFO RunEvent::Opened received URL: https://example.com/link-complete",
        " WARN RunEvent::Opened: unexpected URL scheme, ignoring: https://example.com/link-complete",
        " INFO RunEvent::Opened received URL: tavolen:///link-complete",
        " WARN RunEvent::Opened: unrecognized tavolen host, ignoring: tavolen:///link-complete",
    };
    EXPECT_EQ(messages(h), want);
}

TEST(DeepLink, HostComparisonIsExact) {
    auto h = handle({"tavolen://Link-Complete?public_token=t", "tavolen://link-complete.evil?public_token=t",
                     "tavolen://SYNC"});
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(h.logs.size(), 6u);
}

TEST(DeepLink, TwoUrlsInOneEventAreHandledInOrder) {
    auto h = handle({"tavolen://link-complete?mode=update&item_id=a", "tavolen://link-complete?public_token=b"});
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[0].event, "plaid-update-complete");
    EXPECT_EQ(h.sent[1].event, "plaid-link-complete");
}

TEST(DeepLink, SecretsNeverReachTheLog) {
    const std::string secret = "public-sandbox-SECRET-123";
    auto h =
        handle({"tavolen://user:pass@link-complete/path?public_token=" + secret + "&institution_id=ins#frag-" + secret,
                "tavolen://link-complete?mode=update&public_token=" + secret});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_NE(h.sent[0].payload.find(secret), std::string::npos);
    for (const auto& e : h.logs) {
        EXPECT_EQ(e.message.find("SECRET"), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("pass"), std::string::npos) << e.message;
        for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(h.logs[0].message, "RunEvent::Opened received URL: tavolen://link-complete/path");
}

TEST(DeepLink, HostileValuesAreDecodedSafely) {
    auto h = handle(
        {"tavolen://link-complete?public_token=%zz%FF%00+x&institution_name=A%22B%5C%0Aend&institution_id=%E2%82%AC"});
    ASSERT_EQ(h.sent.size(), 1u);
    auto payload = nlohmann::json::parse(h.sent[0].payload);
    // %00 is not valid text here and becomes U+FFFD like any other invalid byte.
    EXPECT_EQ(payload["public_token"], "%zz\xEF\xBF\xBD\xEF\xBF\xBD x");
    EXPECT_EQ(payload["institution_name"], "A\"B\\\nend");
    EXPECT_EQ(payload["institution_id"], "\xE2\x82\xAC");
    EXPECT_EQ(h.logs.back().message,
              "Emitting plaid-link-complete event (institution_id=Some(\"\xE2\x82\xAC\"), "
              "institution_name=Some(\"A\\\"B\\\\\\nend\"))");
}

TEST(DeepLink, InvalidUtf8InTheUrlItselfIsHandled) {
    auto h = handle({std::string("tavolen://link-complete?public_token=\xC3\x28&institution_name=\xFF")});
    ASSERT_EQ(h.sent.size(), 1u);
    auto payload = nlohmann::json::parse(h.sent[0].payload);
    EXPECT_EQ(payload["public_token"], "\xEF\xBF\xBD(");
    EXPECT_EQ(payload["institution_name"], "\xEF\xBF\xBD");
}

TEST(DeepLink, LongUrlIsDecodedWithoutTroubleAndLoggedShort) {
    std::string keys;
    for (int i = 0; i < 4000; ++i) keys += "&k" + std::to_string(i) + "=%zz";
    const std::string prefix = "tavolen://link-complete?public_token=";
    std::string token(kMaxUrlBytes - prefix.size() - keys.size(), 'a');
    auto h = handle({prefix + token + keys});
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(h.sent[0].payload)["public_token"].get<std::string>().size(), token.size());
    for (const auto& e : h.logs) EXPECT_LT(e.message.size(), 200u);
}

TEST(DeepLink, UrlOverTheLimitIsRefusedUnread) {
    const std::string url = "tavolen://link-complete?public_token=" + std::string(4 * 1024 * 1024, 'a');
    const std::string just_over = "tavolen://link-complete?public_token=t&" + std::string(kMaxUrlBytes, 'x');
    auto h = handle({url, just_over.substr(0, kMaxUrlBytes + 1)});
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(messages(h), (std::vector<std::string>{
                               " WARN RunEvent::Opened: URL too long, ignoring: " + std::to_string(url.size()) +
                                   " bytes (limit 65536)",
                               " WARN RunEvent::Opened: URL too long, ignoring: 65537 bytes (limit 65536)"}));
    EXPECT_EQ(std::get<Ignored>(interpret(url)).why, Ignored::Why::TooLong);
}

TEST(DeepLink, MalformedUrlsAreRefusedWithAClearText) {
    auto h = handle({"", "not a url", std::string("tavolen://link-complete?public_token=a\0b", 40)});
    EXPECT_TRUE(h.sent.empty());
    ASSERT_EQ(h.logs.size(), 6u);
    EXPECT_EQ(h.logs[1].message, "RunEvent::Opened: malformed URL, ignoring: <redacted>");
    EXPECT_EQ(h.logs[3].message, "RunEvent::Opened: malformed URL, ignoring: <redacted>");
    EXPECT_EQ(h.logs[5].message, "RunEvent::Opened: malformed URL, ignoring: tavolen://link-complete");
}

TEST(DeepLink, FailedEmissionIsAWarning) {
    tavolen::log::Capture capture;
    Recorder recorder;
    recorder.failure = "window gone";
    handle_opened_url("tavolen://link-complete?public_token=t", recorder.emitter());
    handle_opened_url("tavolen://link-complete?mode=update&item_id=i", recorder.emitter());
    auto warns = capture.find("Failed to emit");
    ASSERT_EQ(warns.size(), 2u);
    EXPECT_EQ(warns[0].message, "Failed to emit plaid-link-complete event: window gone");
    EXPECT_EQ(warns[0].level, tavolen::log::Level::Warn);
    EXPECT_EQ(warns[1].message, "Failed to emit plaid-update-complete event: window gone");
}

}  // namespace
}  // namespace tavolen_lib::deep_link
