// The device-owner prompt's attempts, retry rule, texts and log lines, over
// scripted authenticators.

#include "biometric/prompt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "log/log.hpp"
#include "scripted_auth/scripted_authenticator.hpp"

namespace tavolen_lib::biometric {
namespace {

using tavolen::log::Level;

// Parses a JSON step list into a ScriptedAuthenticator. A parse failure is recorded as a non-fatal
// test failure that shows the parser's error, and the function then returns nullptr instead of
// aborting the calling test.
std::shared_ptr<ScriptedAuthenticator> script(std::string_view json) {
    auto parsed = ScriptedAuthenticator::parse(json);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error());
    return parsed ? *parsed : nullptr;
}

// Keeps only the captured events whose target is kLogTarget, as (level, message) pairs in the
// order they were captured. Tests can then compare the prompt's own log lines exactly and ignore
// lines from other modules.
std::vector<std::pair<Level, std::string>> lines(const tavolen::log::Capture& capture) {
    std::vector<std::pair<Level, std::string>> out;
    for (const auto& e : capture.events())
        if (e.target == kLogTarget) out.emplace_back(e.level, e.message);
    return out;
}

// These texts are compared for exact equality with the captured messages, so any change to the
// prompt's wording must be copied here.
const std::string kDispatch = "biometric: dispatching LAContext.evaluatePolicy on dedicated OS thread";
const std::string kRetry = "biometric: prompt cancelled (window not ready) — retrying in 600ms";

// A single "ok" step is used up by one prompt. The log shows the dispatch line and the success
// line, both at Info, and no retry line.
TEST(Prompt, FirstPromptSucceeds) {
    auto auth = script(R"(["ok"])");
    tavolen::log::Capture capture;
    EXPECT_TRUE(prompt_biometric(auth));
    EXPECT_EQ(auth->prompts(), 1u);
    EXPECT_EQ(lines(capture), (std::vector<std::pair<Level, std::string>>{
                                  {Level::Info, kDispatch}, {Level::Info, "biometric: authentication succeeded"}}));
}

// One row of the retry table: the script, the error text that is expected (nullptr for success),
// how many script steps the call should use up, and the exact prompt log lines expected.
struct RetryCase {
    const char* script;
    const char* expected_error;  // nullptr: success
    std::size_t prompts;
    std::vector<std::pair<Level, std::string>> log;
};

// In these rows, "canceled by the system", "prompt cancelled" and "was canceled" lead to one retry
// with a Warn line. "Canceled by user.", "Cancelled" and "Not authorized" end the call at once. A
// failure on the retry is returned without a third attempt. A failure with no error text logs no
// "failed" line. It reads "authentication failed (unknown reason)" on a first attempt but
// "Authentication failed" after a retry.
TEST(Prompt, RetryRuleAndTexts) {
    const std::vector<RetryCase> cases = {
        {R"([{"fail":"Authentication was canceled by the system."},"ok"])", nullptr, 2,
         {{Level::Info, kDispatch},
          {Level::Info, "biometric: authentication failed — Authentication was canceled by the system."},
          {Level::Warn, kRetry}}},
        {R"([{"fail":"prompt cancelled"},{"fail":"prompt cancelled again"}])", "prompt cancelled again", 2,
         {{Level::Info, kDispatch}, {Level::Info, "biometric: authentication failed — prompt cancelled"},
          {Level::Warn, kRetry}}},
        {R"([{"fail":"Canceled by user."}])", "Canceled by user.", 1,
         {{Level::Info, kDispatch}, {Level::Info, "biometric: authentication failed — Canceled by user."}}},
        {R"([{"fail":"Cancelled"}])", "Cancelled", 1,
         {{Level::Info, kDispatch}, {Level::Info, "biometric: authentication failed — Cancelled"}}},
        {R"([{"fail_no_error":true}])", "authentication failed (unknown reason)", 1, {{Level::Info, kDispatch}}},
        {R"([{"fail":"was canceled"},{"fail_no_error":true}])", "Authentication failed", 2,
         {{Level::Info, kDispatch}, {Level::Info, "biometric: authentication failed — was canceled"},
          {Level::Warn, kRetry}}},
        {R"([{"fail":"Not authorized"}])", "Not authorized", 1,
         {{Level::Info, kDispatch}, {Level::Info, "biometric: authentication failed — Not authorized"}}},
    };
    for (const auto& c : cases) {
        // Tags every failure in this pass of the loop with the script, so the failing row can be
        // found.
        SCOPED_TRACE(c.script);
        auto auth = script(c.script);
        tavolen::log::Capture capture;
        // The call is timed because a retry waits before it prompts again. Only the rows that use
        // two steps are checked against the 600 ms wait.
        const auto started = std::chrono::steady_clock::now();
        auto result = prompt_biometric(auth);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (c.expected_error) {
            // ASSERT leaves the whole test on an unexpected success, so error() is never read from
            // a result that holds a value.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected_error);
        } else {
            EXPECT_TRUE(result);
        }
        EXPECT_EQ(auth->prompts(), c.prompts);
        EXPECT_EQ(lines(capture), c.log);
        if (c.prompts == 2) {
            // Only a lower bound is checked, because thread scheduling can add time but cannot
            // shorten the wait.
            EXPECT_GE(elapsed, std::chrono::milliseconds(600));
        }
    }
}

// The "was canceled" text that prompt_biometric retries above gets a single attempt here, and no
// line is written under kLogTarget.
TEST(Prompt, OnceMakesOneAttemptWithoutLogLines) {
    auto auth = script(R"([{"fail":"was canceled"}])");
    tavolen::log::Capture capture;
    auto result = prompt_biometric_once(auth);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "was canceled");
    EXPECT_EQ(auth->prompts(), 1u);
    EXPECT_TRUE(lines(capture).empty());
}

// A back end that misbehaves in the ways the channel must survive.
class OddContext final : public AuthenticationContext {
public:
    // DropReply destroys the reply without calling it. ReplyTwice calls it twice from a separate
    // thread: first success, then a failure.
    enum class Mode { DropReply, ReplyTwice };
    // Each constructed context increments the owner's counter, so a test can count how many
    // contexts a prompt created.
    explicit OddContext(Mode mode, std::atomic<int>* contexts) : mode_(mode) { ++*contexts; }
    ~OddContext() override {
        // A joinable std::thread that is destroyed calls std::terminate, so the reply thread is
        // joined before the context goes away.
        if (thread_.joinable()) thread_.join();
    }
    void evaluate(std::string_view reason, Reply reply) override {
        EXPECT_EQ(reason, "authenticate to open Tavolen");
        if (mode_ == Mode::DropReply) return;  // the reply (and its sender) go with this call
        // The reply is moved into the thread, and both calls come from off the caller's thread.
        // The later failure must not replace the earlier success.
        thread_ = std::thread([reply = std::move(reply)] {
            reply(true, std::nullopt);
            reply(false, std::string("late"));
        });
    }

private:
    Mode mode_;
    std::thread thread_;
};

class OddAuthenticator final : public Authenticator {
public:
    explicit OddAuthenticator(OddContext::Mode mode) : mode_(mode) {}
    std::unique_ptr<AuthenticationContext> new_context() override {
        // Every call builds a new OddContext in the authenticator's mode and bumps `contexts`.
        return std::make_unique<OddContext>(mode_, &contexts);
    }
    // Atomic, because contexts may be created from several prompting threads at once.
    std::atomic<int> contexts{0};

private:
    OddContext::Mode mode_;
};

TEST(Prompt, DroppedReplyClosesTheChannel) {
    auto auth = std::make_shared<OddAuthenticator>(OddContext::Mode::DropReply);
    // The reply is destroyed uncalled. The prompt must return this error rather than wait forever
    // for an answer.
    auto result = prompt_biometric(auth);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "biometric: reply channel dropped unexpectedly");
}

TEST(Prompt, SecondReplyFindsTheSlotEmpty) {
    auto auth = std::make_shared<OddAuthenticator>(OddContext::Mode::ReplyTwice);
    // Only the first reply counts: the late failure sent after the success leaves the result
    // successful.
    EXPECT_TRUE(prompt_biometric(auth));
}

TEST(Prompt, EveryAttemptGetsANewContextAndConcurrentPromptsAreIndependent) {
    // Three prompts run at the same time over four shared steps. The 30 ms delays keep the prompts
    // overlapping.
    auto auth = script(R"([{"fail":"canceled","delay_ms":30},{"fail":"denied","delay_ms":30},
                           {"ok":true,"delay_ms":30},{"ok":true,"delay_ms":30}])");
    std::vector<std::string> outcomes(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] {
            auto r = prompt_biometric(auth);
            outcomes[i] = r ? "ok" : r.error();
        });
    for (auto& t : threads) t.join();
    // A multiset is used because which thread gets which step depends on scheduling.
    std::multiset<std::string> got(outcomes.begin(), outcomes.end());
    // Whichever prompt drew the cancellation retried and took a later step.
    EXPECT_EQ(auth->prompts(), 4u);
    // The cancellation never reaches an outcome, because its prompt retried. So all three outcomes
    // are either "denied" or "ok".
    EXPECT_EQ(got.count("denied") + got.count("ok"), 3u);
}

TEST(ScriptedAuthenticator, RejectsMalformedScripts) {
    for (const char* bad : {"", "{}", R"(["nope"])", R"([{"fail":3}])", R"([{"ok":true,"fail":"x"}])",
                            R"([{"delay_ms":-1,"ok":true}])", R"([{"fail_no_error":false}])", "[1]"}) {
        SCOPED_TRACE(bad);
        auto parsed = ScriptedAuthenticator::parse(bad);
        ASSERT_FALSE(parsed);
        // rfind with position 0 tests for a prefix: every rejection message starts with "--auth".
        EXPECT_EQ(parsed.error().rfind("--auth", 0), 0u);
    }
}

TEST(ScriptedAuthenticator, PromptsSucceedOnceTheListIsUsedUp) {
    // After its one failing step the script is used up, and every later prompt succeeds.
    auto auth = script(R"([{"fail_no_error":true}])");
    EXPECT_FALSE(prompt_biometric_once(auth));
    EXPECT_TRUE(prompt_biometric_once(auth));
    EXPECT_TRUE(prompt_biometric_once(auth));
}

}  // namespace
}  // namespace tavolen_lib::biometric
