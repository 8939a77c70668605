// The command table: exact names, argument decoding in parameter order with
// its failure texts, results in field order, failures as the bare message,
// main-thread versus task dispatch, registration against a declaration.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "error/app_error.hpp"
#include "lib/app.hpp"
#include "shell/headless_app.hpp"

namespace tavolen_lib {
namespace {

using testing::HeadlessApp;

// The fields are declared out of alphabetical order so that a result whose keys came out sorted
// would differ from declaration order and fail the field-order test.
struct Record {
    std::string zeta;
    std::int64_t alpha;
    std::optional<std::string> middle;
};

// Writes the fields in declaration order, and writes an absent `middle` as an explicit null rather
// than leaving the key out, giving {"zeta":"z","alpha":7,"middle":null}.
void to_json(Json& j, const Record& r) {
    j = Json::object();
    j["zeta"] = r.zeta;
    j["alpha"] = r.alpha;
    j["middle"] = r.middle ? Json(*r.middle) : Json(nullptr);
}

// Runs a command and waits for its one answer.
Answer call(App& app, const std::string& name, const Json& args) {
    // Only the first answer sets the promise, because a second set_value would throw. The counter
    // records any further answers so the check below can see them.
    std::promise<Answer> promise;
    auto future = promise.get_future();
    std::atomic<int> answers{0};
    // The responder may be called on a task thread, so the count is atomic and the promise is
    // reached only through the guarded first call.
    app.commands().dispatch(app, name, args, Responder([&](Answer a) {
                                if (answers++ == 0) promise.set_value(std::move(a));
                            }));
    // After 20 seconds the helper gives up and returns a failure instead of blocking the test
    // forever.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return tavolen::fail(std::string("no answer"));
    auto answer = future.get();
    // Waiting for the runtime to go idle first means a task that answers twice has finished before
    // the count is checked.
    app.runtime().wait_idle();
    EXPECT_EQ(answers.load(), 1);
    return answer;
}

class CommandTableTest : public ::testing::Test {
protected:
    // Registers a mix of main-thread and task commands, with required, optional, sequence and no
    // parameters. Handlers that must not run on refused input bump `runs`.
    void SetUp() override {
        auto& t = h.app->commands();
        // The key list is in parameter order, and decoding walks it in that order, which fixes
        // which failure gets reported first.
        t.add_async("get_transactions", {"accountId", "startDate", "endDate", "limit", "offset"},
                    [](App&, std::optional<std::string> account, std::optional<std::string> start,
                       std::optional<std::string> end, std::optional<std::int64_t> limit,
                       std::optional<std::int64_t> offset) -> CommandResult<Json> {
                        Json seen = Json::object();
                        seen["accountId"] = account ? Json(*account) : Json(nullptr);
                        seen["startDate"] = start ? Json(*start) : Json(nullptr);
                        seen["endDate"] = end ? Json(*end) : Json(nullptr);
                        seen["limit"] = limit ? Json(*limit) : Json(nullptr);
                        seen["offset"] = offset ? Json(*offset) : Json(nullptr);
                        return seen;
                    });
        // The id "missing" yields a CommandError, whose message is answered unchanged.
        t.add_async("get_transaction", {"id"}, [this](App&, std::string id) -> CommandResult<Record> {
            ++runs;
            if (id == "missing") return tavolen::fail(CommandError("transaction not found: " + id));
            return Record{"z", 7, std::nullopt};
        });
        // Records the thread it runs on, to show that main-thread commands run on the dispatching
        // thread.
        t.add_sync("set_plaid_credentials", {"clientId", "secret", "environment"},
                   [this](App&, std::string, std::string, std::string) -> CommandResult<void> {
                       ++runs;
                       main_thread_id = std::this_thread::get_id();
                       return {};
                   });
        t.add_sync("set_autolaunch", {"enabled"}, [this](App&, bool) -> CommandResult<void> {
            ++runs;
            return {};
        });
        t.add_async("exchange_public_token",
                    {"publicToken", "institutionId", "institutionName", "selectedAccountIds"},
                    [](App&, std::string token, std::optional<std::string>, std::optional<std::string>,
                       std::optional<std::vector<std::string>> ids) -> CommandResult<Json> {
                        Json out = Json::object();
                        out["token"] = token;
                        out["ids"] = ids ? Json(*ids) : Json(nullptr);
                        return out;
                    });
        // Records its thread, which must differ from the dispatcher's for a task command.
        t.add_async("unlock_app", {}, [this](App&) -> CommandResult<bool> {
            task_thread_id = std::this_thread::get_id();
            return true;
        });
        t.add_sync("lock_app", {}, [](App&) -> CommandResult<void> { return {}; });
        // A handler that returns a plain bool, not a CommandResult, is also accepted.
        t.add_sync("get_onboarding_status", {}, [](App&) { return false; });
        // An AppError of the plaid kind is answered as its message with "Plaid API error: " put in
        // front, as the failure test expects.
        t.add_async("get_forecast", {}, [](App&) -> tavolen::AppResult<int> {
            return tavolen::fail(tavolen::AppError::plaid("Plaid API error (HTTP 400): X - y"));
        });
        // The default of 30 applies only when the key is absent or null, so a negative value such
        // as -5 passes through unchanged.
        t.add_async(
            "get_networth_history", {"days"},
            [](App&, std::optional<std::int64_t> days) -> CommandResult<std::int64_t> { return days.value_or(30); });
    }

    HeadlessApp h;
    // Atomic because task handlers increment it from other threads.
    std::atomic<int> runs{0};
    std::thread::id main_thread_id;
    std::thread::id task_thread_id;
};

// Names match exactly. A different case, trailing whitespace, a newline or the empty name each
// answer "Command <name> not found".
TEST_F(CommandTableTest, UnknownAndCaseDifferingNamesAreNotFound) {
    for (std::string name : {"Lock_app", "LOCK_APP", "lock_app ", "", "get_transaction\n", "nope"}) {
        auto a = call(*h.app, name, Json::object());
        ASSERT_FALSE(a) << name;
        EXPECT_EQ(a.error(), "Command " + name + " not found");
    }
    EXPECT_FALSE(h.app->commands().contains("Lock_app"));
}

// A refused call answers "invalid args `<key>` for command `<name>`: " followed by the reason, and
// `runs` stays 0, so decoding fails before the handler is entered.
TEST_F(CommandTableTest, MissingRequiredKeyNamesKeyAndCommandAndRunsNothing) {
    auto a = call(*h.app, "get_transaction", Json::object());
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(),
              "invalid args `id` for command `get_transaction`: command get_transaction missing required key id");
    EXPECT_EQ(runs.load(), 0);

    // An unrelated key does not stand in for the required one.
    auto b = call(*h.app, "set_autolaunch", Json{{"other", true}});
    ASSERT_FALSE(b);
    EXPECT_EQ(
        b.error(),
        "invalid args `enabled` for command `set_autolaunch`: command set_autolaunch missing required key enabled");
    EXPECT_EQ(runs.load(), 0);
}

// Each JSON kind gets its own wording. The largest unsigned 64-bit integer is an "invalid value",
// not an "invalid type", because it is an integer out of i64 range. Sequences decode element by
// element and report the first bad element, `1`.
TEST_F(CommandTableTest, WrongTypesAreDescribed) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"get_transactions", Json{{"limit", "50"}},
         "invalid args `limit` for command `get_transactions`: invalid type: string \"50\", expected i64"},
        {"get_transactions", Json{{"limit", 1.5}},
         "invalid args `limit` for command `get_transactions`: invalid type: floating point `1.5`, expected i64"},
        {"get_transactions", Json{{"offset", true}},
         "invalid args `offset` for command `get_transactions`: invalid type: boolean `true`, expected i64"},
        {"get_transactions", Json::parse(R"({"limit": 18446744073709551615})"),
         "invalid args `limit` for command `get_transactions`: invalid value: integer `18446744073709551615`, "
         "expected i64"},
        {"get_transactions", Json{{"accountId", 5}},
         "invalid args `accountId` for command `get_transactions`: invalid type: integer `5`, expected a string"},
        {"get_transaction", Json{{"id", nullptr}},
         "invalid args `id` for command `get_transaction`: invalid type: null, expected a string"},
        {"get_transaction", Json{{"id", Json::array()}},
         "invalid args `id` for command `get_transaction`: invalid type: sequence, expected a string"},
        {"set_autolaunch", Json{{"enabled", "true"}},
         "invalid args `enabled` for command `set_autolaunch`: invalid type: string \"true\", expected a boolean"},
        {"set_autolaunch", Json{{"enabled", Json::object()}},
         "invalid args `enabled` for command `set_autolaunch`: invalid type: map, expected a boolean"},
        {"exchange_public_token", Json{{"publicToken", "t"}, {"selectedAccountIds", Json::array({"a", 1})}},
         "invalid args `selectedAccountIds` for command `exchange_public_token`: invalid type: integer `1`, "
         "expected a string"},
        {"exchange_public_token", Json{{"publicToken", "t"}, {"selectedAccountIds", "a"}},
         "invalid args `selectedAccountIds` for command `exchange_public_token`: invalid type: string \"a\", "
         "expected a sequence"},
    };
    for (const auto& c : cases) {
        auto a = call(*h.app, c.command, c.args);
        ASSERT_FALSE(a) << c.args.dump();
        EXPECT_EQ(a.error(), c.error);
    }
    EXPECT_EQ(runs.load(), 0);
}

// Only the first failure in declared order is reported. With clientId missing, that is clientId,
// even though secret and environment are also wrong. Once clientId is given, secret (second) is
// reported before environment (third), whatever order the JSON holds them in.
TEST_F(CommandTableTest, OnlyTheFirstFailingArgumentInOrderIsReported) {
    auto a = call(*h.app, "set_plaid_credentials", Json{{"environment", 3}, {"secret", 2}});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "invalid args `clientId` for command `set_plaid_credentials`: command set_plaid_credentials "
                         "missing required key clientId");
    auto b = call(*h.app, "set_plaid_credentials", Json{{"clientId", "c"}, {"environment", 3}, {"secret", 2}});
    ASSERT_FALSE(b);
    EXPECT_EQ(
        b.error(),
        "invalid args `secret` for command `set_plaid_credentials`: invalid type: integer `2`, expected a string");
}

// A null optional is decoded the same as a missing one, and unknown keys such as "unknownKey" are
// ignored.
TEST_F(CommandTableTest, OptionalKeysMissingOrNullAreAbsentAndExtraKeysIgnored) {
    auto a = call(*h.app, "get_transactions", Json{{"limit", nullptr}, {"unknownKey", "x"}, {"accountId", "acc"}});
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a.value().dump(),
              R"({"accountId":"acc","startDate":null,"endDate":null,"limit":null,"offset":null})");
    auto b = call(*h.app, "get_networth_history", Json{{"days", -5}});
    ASSERT_TRUE(b);
    EXPECT_EQ(b.value(), -5);
    auto c = call(*h.app, "exchange_public_token", Json{{"publicToken", "t"}, {"selectedAccountIds", nullptr}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c.value().dump(), R"({"token":"t","ids":null})");
}

// A void result answers JSON null, and plain bool results answer as JSON booleans.
TEST_F(CommandTableTest, ResultsKeepFieldOrderAndVoidAnswersNull) {
    auto a = call(*h.app, "get_transaction", Json{{"id", "t1"}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a.value().dump(), R"({"zeta":"z","alpha":7,"middle":null})");
    auto b = call(*h.app, "lock_app", Json::object());
    ASSERT_TRUE(b);
    EXPECT_TRUE(b.value().is_null());
    auto c = call(*h.app, "unlock_app", Json::object());
    ASSERT_TRUE(c);
    EXPECT_EQ(c.value(), true);
    auto d = call(*h.app, "get_onboarding_status", Json::object());
    ASSERT_TRUE(d);
    EXPECT_EQ(d.value(), false);
}

TEST_F(CommandTableTest, FailuresAnswerTheBareMessage) {
    auto a = call(*h.app, "get_transaction", Json{{"id", "missing"}});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "transaction not found: missing");
    auto b = call(*h.app, "get_forecast", Json::object());
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "Plaid API error: Plaid API error (HTTP 400): X - y");
}

// A main-thread command answers before dispatch returns, so the flag is already set on the next
// line.
TEST_F(CommandTableTest, MainThreadCommandsAnswerBeforeDispatchReturnsTasksRunElsewhere) {
    bool answered_inside = false;
    h.app->commands().dispatch(*h.app, "set_plaid_credentials",
                               Json{{"clientId", "c"}, {"secret", "s"}, {"environment", "sandbox"}},
                               Responder([&](Answer a) { answered_inside = a.has_value(); }));
    EXPECT_TRUE(answered_inside);
    EXPECT_EQ(main_thread_id, std::this_thread::get_id());

    ASSERT_TRUE(call(*h.app, "unlock_app", Json::object()));
    EXPECT_NE(task_thread_id, std::this_thread::get_id());
    EXPECT_EQ(h.app->commands().runs_on("unlock_app"), RunsOn::Task);
    EXPECT_EQ(h.app->commands().runs_on("lock_app"), RunsOn::MainThread);
}

// An exception escaping a handler is answered as "command <name> failed unexpectedly: <what>".
// Tasks dispatched alongside it still answer normally.
TEST(CommandTableFaults, AnEscapingExceptionIsAnsweredAndOtherTasksCarryOn) {
    HeadlessApp h;
    h.app->commands().add_async("boom", {}, [](App&) -> CommandResult<void> { throw std::runtime_error("kaput"); });
    h.app->commands().add_sync("boom_sync", {}, [](App&) -> CommandResult<void> { throw std::logic_error("oops"); });
    h.app->commands().add_async("fine", {"n"},
                                [](App&, std::int64_t n) -> CommandResult<std::int64_t> { return n * 2; });

    std::vector<std::future<Answer>> fine;
    for (int i = 0; i < 20; ++i) {
        // The promise is held through a shared_ptr because std::promise cannot be copied, and the
        // lambda that captures it must stay copyable.
        auto p = std::make_shared<std::promise<Answer>>();
        fine.push_back(p->get_future());
        // Odd values of i dispatch "boom" and even ones "fine". "boom" declares no keys, so the
        // extra "n" is ignored.
        h.app->commands().dispatch(*h.app, i % 2 ? "boom" : "fine", Json{{"n", i}},
                                   Responder([p](Answer a) { p->set_value(std::move(a)); }));
    }
    for (int i = 0; i < 20; ++i) {
        auto a = fine[static_cast<std::size_t>(i)].get();
        if (i % 2) {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error(), "command boom failed unexpectedly: kaput");
        } else {
            ASSERT_TRUE(a);
            EXPECT_EQ(a.value(), i * 2);
        }
    }
    auto s = call(*h.app, "boom_sync", Json::object());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "command boom_sync failed unexpectedly: oops");
}

// A command registered against its declaration takes the declared name and
// keys, decodes in their order, and lists them; the string form lists its own.
TEST(CommandTableSignatures, ARegistrationAgainstADeclarationTakesItsNameAndKeys) {
    HeadlessApp h;
    // A declaration's types must match the handler's parameters; a mismatch fails to compile, as
    // the mismatch build tests check. Decoding follows the declared keys, not JSON order, so
    // {"second":2,"first":"x"} gives ["x",2].
    static constexpr auto pair = command_signature<std::string, std::optional<std::int64_t>>("pair", "first", "second");
    h.app->commands().add_sync(pair, [](App&, std::string first, std::optional<std::int64_t> second) {
        return Json::array({first, second ? Json(*second) : Json(nullptr)});
    });
    h.app->commands().add_async("plain", {"n"}, [](App&, std::int64_t n) { return n; });

    auto both = call(*h.app, "pair", Json{{"second", 2}, {"first", "x"}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both.value().dump(), R"(["x",2])");
    // "second" is also mistyped here, but the missing "first" comes earlier in the declaration and
    // is the one reported.
    auto missing = call(*h.app, "pair", Json{{"second", "two"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "invalid args `first` for command `pair`: command pair missing required key first");

    // Only the two commands registered on this fresh app are listed, each with its keys in
    // declared order.
    const auto listed = h.app->commands().listing();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "pair");
    EXPECT_EQ(listed[0].keys, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(listed[1].name, "plain");
    EXPECT_EQ(listed[1].keys, std::vector<std::string>{"n"});
}

// The accept step runs as dispatch accepts the invoke, on the dispatching
// thread, before the task: what it takes follows the order of the invokes.
TEST(CommandTableSignatures, AnAcceptedTaskTakesItsValueWhenDispatchAcceptsIt) {
    HeadlessApp h;
    static constexpr auto stamped = command_signature<std::int64_t>("stamped", "n");
    // The accept step returns ++accepted, so the three invokes take 1, 2 and 3. The answers must
    // therefore be [1,10], [2,11] and [3,12].
    std::atomic<int> accepted{0};
    const auto dispatcher = std::this_thread::get_id();
    std::atomic<bool> on_dispatcher{true};
    h.app->commands().add_async_accepted(
        stamped,
        [&](App&) {
            if (std::this_thread::get_id() != dispatcher) on_dispatcher = false;
            return ++accepted;
        },
        [](App&, int taken, std::int64_t n) {
            return Json::array({taken, n});
        });
    EXPECT_EQ(h.app->commands().runs_on("stamped"), RunsOn::Task);

    std::vector<std::future<Answer>> answers;
    // The vector is sized before any responder captures it by reference, so no reallocation can
    // move the promises.
    std::vector<std::promise<Answer>> promises(3);
    for (std::size_t i = 0; i < 3; ++i) {
        answers.push_back(promises[i].get_future());
        h.app->commands().dispatch(*h.app, "stamped", Json{{"n", 10 + i}},
                                   Responder([&promises, i](Answer a) { promises[i].set_value(std::move(a)); }));
        // The count rises within each dispatch call, which shows the accept step ran before
        // dispatch returned.
        EXPECT_EQ(accepted.load(), static_cast<int>(i) + 1) << "accepted before dispatch returned";
    }
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto answer = answers[i].get();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer.value().dump(), "[" + std::to_string(i + 1) + "," + std::to_string(10 + i) + "]");
    }
    h.app->runtime().wait_idle();
    EXPECT_TRUE(on_dispatcher.load());
    // Arguments that fail to decode are answered with the usual invalid-args text.
    auto refused = call(*h.app, "stamped", Json{{"n", "ten"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("invalid args `n` for command `stamped`"), std::string::npos) << refused.error();
}

// Copies of a responder share a single answer: the resolve through the copy wins and the later
// reject is dropped. If every copy goes away unanswered, one failure naming the command is
// delivered.
TEST(Responder, AnswersOnceAndStandsInWhenDroppedUnanswered) {
    std::vector<Answer> got;
    {
        Responder r([&](Answer a) { got.push_back(std::move(a)); }, "get_accounts");
        Responder copy = r;
        copy.resolve(1);
        r.reject("late");
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value(), 1);
    got.clear();
    { Responder r([&](Answer a) { got.push_back(std::move(a)); }, "get_accounts"); }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error(), "command get_accounts ended without an answer");
}

}  // namespace
}  // namespace tavolen_lib
