// Who may invoke what: windows, the grant of plugin operations, the opener's
// URL scope, and the bridge's wire form.
#include <gtest/gtest.h>

#include "command_signatures.hpp"
#include "lib/app.hpp"
#include "lib/bridge/invoke.hpp"
#include "lib/bridge/permissions.hpp"
#include "setup/startup/startup.hpp"
#include "shell/headless_app.hpp"

namespace tavolen_lib {
namespace {

using testing::HeadlessApp;

// Passes a responder that only stores the answer, then waits for the runtime to go idle so an
// answer given from a spawned task has also arrived. When no answer came at all, it returns the
// failure "no answer", and a silent command shows as a failed expectation rather than as an empty
// optional being read.
Answer invoke_now(App& app, InvokeOrigin origin, const std::string& command, const Json& args = Json::object()) {
    std::optional<Answer> got;
    invoke(app, origin, command, args, Responder([&](Answer a) { got = std::move(a); }));
    app.runtime().wait_idle();
    return got ? std::move(*got) : Answer(tavolen::fail(std::string("no answer")));
}

TEST(Permissions, GrantCoversWhatThePagesUseAndNothingThatChangesWindowsOrEndsTheProcess) {
    // The granted list is what the pages use. It includes the updater, autostart and opener
    // operations, process restart and two window operations that change nothing.
    for (auto op : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:updater|download",
                    "plugin:updater|install", "plugin:process|restart", "plugin:opener|open_url",
                    "plugin:event|listen", "plugin:event|unlisten", "plugin:resources|close",
                    "plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled",
                    "plugin:window|title", "plugin:window|internal_toggle_maximize", "plugin:app|page_loaded",
                    "plugin:positioner|move_window"})
        EXPECT_TRUE(permissions::plugin_operation_granted(op)) << op;
    // Besides operations that change windows or end the process, this list holds near misses: an
    // upper-case plugin name, a trailing space and the bare "plugin:" prefix. The grant must match
    // the whole string exactly, with case, and trim nothing.
    for (auto op : {"plugin:process|exit", "plugin:window|set_title", "plugin:window|close", "plugin:window|hide",
                    "plugin:window|show", "plugin:window|set_focus", "plugin:window|create",
                    "plugin:window|set_position", "plugin:webview|create_webview", "plugin:webview|print",
                    "plugin:webview|clear_all_browsing_data", "plugin:app|app_hide", "plugin:app|app_show",
                    "plugin:opener|open_path", "plugin:shell|execute", "plugin:PROCESS|restart",
                    "plugin:process|restart ", "plugin:"})
        EXPECT_FALSE(permissions::plugin_operation_granted(op)) << op;
}

TEST(Permissions, OnlyMainAndPopoverMayInvoke) {
    EXPECT_TRUE(permissions::window_may_invoke("main"));
    EXPECT_TRUE(permissions::window_may_invoke("popover"));
    // Labels are compared exactly: a capital letter, an empty label, a trailing space or an extra
    // suffix all fail.
    for (auto label : {"Main", "other", "", "main ", "popover2"}) EXPECT_FALSE(permissions::window_may_invoke(label));
}

TEST(Invoke, RefusesPagesOutsideTheAppAndOperationsOutsideTheGrant) {
    HeadlessApp h;
    register_application(*h.app);

    // An origin whose second field is false is refused even from the main window, before the
    // command is looked up.
    auto foreign = invoke_now(*h.app, {"main", false}, "plugin:app|page_loaded");
    ASSERT_FALSE(foreign);
    EXPECT_NE(foreign.error().find("not allowed"), std::string::npos);

    // A window outside main and popover is refused even when its second field is true.
    auto other_window = invoke_now(*h.app, {"settings", true}, "plugin:app|page_loaded");
    ASSERT_FALSE(other_window);
    EXPECT_NE(other_window.error().find("not allowed"), std::string::npos);

    // In both allowed windows an ungranted operation is refused with its own name in the error. A
    // granted, implemented one succeeds right after, so the refusal depends on the operation and
    // not on the window.
    for (const char* window : {"main", "popover"}) {
        auto refused = invoke_now(*h.app, {window, true}, "plugin:process|exit");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("plugin:process|exit"), std::string::npos) << refused.error();
        EXPECT_NE(refused.error().find("not allowed"), std::string::npos);
        EXPECT_TRUE(invoke_now(*h.app, {window, true}, "plugin:app|page_loaded", Json{{"path", "/"}}));
    }

    // A granted operation that nothing implements is simply not found.
    auto unimplemented = invoke_now(*h.app, {"main", true}, "plugin:window|title");
    ASSERT_FALSE(unimplemented);
    // The exact text comes from the command table, so the grant check let this operation through
    // before the lookup failed.
    EXPECT_EQ(unimplemented.error(), "Command plugin:window|title not found");
}

TEST(Invoke, OpenerOpensOnlyUrlsInScope) {
    HeadlessApp h;
    register_application(*h.app);
    EXPECT_TRUE(invoke_now(*h.app, {"main", true}, "plugin:opener|open_url", Json{{"url", "https://example.org/a"}}));
    // The refused URLs are a local file, the app's own link scheme, a script URL and an https URL
    // with a space. Each is refused from the popover as well.
    for (auto url : {"file:///etc/passwd", "tavolen://link-complete", "javascript:alert(1)", "https://a b"}) {
        auto refused = invoke_now(*h.app, {"popover", true}, "plugin:opener|open_url", Json{{"url", url}});
        ASSERT_FALSE(refused) << url;
        EXPECT_TRUE(refused.error().starts_with("Not allowed to open url: ")) << refused.error();
    }
    // The recording opener saw only the in-scope URL, so refused URLs never reach the opener.
    EXPECT_EQ(h.opener->opened(), std::vector<std::string>{"https://example.org/a"});
}

TEST(Startup, PluginsRegisterInOrder) {
    HeadlessApp h;
    register_application(*h.app);
    // The listing keeps registration order, so this compares the sequence and not just the set.
    EXPECT_EQ(h.app->plugins().names(),
              (std::vector<std::string>{"opener", "positioner", "autostart", "updater", "process"}));
}

// The fuzz build decodes arguments against the areas' declarations without the
// shell; an area's declarations it does not read, or a command registered
// without one, shows here.
TEST(Startup, EveryRegisteredCommandIsFuzzedWithItsArguments) {
    HeadlessApp h;
    register_application(*h.app);
    // In the first direction, each registered command must have a fuzz signature whose keys equal
    // the keys it was registered with. A missing signature is reported and the loop goes on to the
    // next command.
    for (const auto& command : h.app->commands().listing()) {
        const auto* signature = tavolen_fuzz::find_signature(command.name);
        if (!signature) {
            ADD_FAILURE() << command.name << " is missing from fuzz/command_signatures.hpp";
            continue;
        }
        EXPECT_EQ(signature->keys, command.keys) << command.name;
    }
    // In the reverse direction, a signature with no registered command is also a failure, so the
    // two tables must match both ways.
    for (const auto& signature : tavolen_fuzz::command_signatures())
        EXPECT_TRUE(h.app->commands().contains(signature.name)) << signature.name << " is declared but not registered";
}

TEST(BridgeMessage, ParsesTheWireFormAndRefusesMalformedOrOversizedText) {
    auto ok = parse_bridge_message(R"({"cmd":"get_transactions","args":{"limit":5}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->command, "get_transactions");
    EXPECT_EQ(ok->args["limit"], 5);
    // A missing `args` and an explicit null both come back as an empty object, so commands always
    // receive an object.
    auto no_args = parse_bridge_message(R"({"cmd":"lock_app"})");
    ASSERT_TRUE(no_args);
    EXPECT_TRUE(no_args->args.is_object());
    auto null_args = parse_bridge_message(R"({"cmd":"lock_app","args":null})");
    ASSERT_TRUE(null_args);
    EXPECT_TRUE(null_args->args.is_object());

    struct Case {
        std::string text;
        const char* error_part;
    };
    // The two nesting cases are worked against the limit of 64 shown below. The message object and
    // `args` are two levels, and 63 arrays make 65 levels, one over. The last case is a string of
    // exactly the byte limit plus its wrapper, so the whole text is over the limit.
    const Case bad[] = {
        {"", "not JSON"},
        {"{", "not JSON"},
        {"[1,2]", "expected an object"},
        {R"("lock_app")", "expected an object"},
        {R"({"args":{}})", "`cmd` must be a non-empty string"},
        {R"({"cmd":5})", "`cmd` must be a non-empty string"},
        {R"({"cmd":""})", "`cmd` must be a non-empty string"},
        {R"({"cmd":"x","args":[1]})", "`args` must be an object"},
        {R"({"cmd":"x","args":"a"})", "`args` must be an object"},
        {"{\"cmd\":\"\xff\xfe\"}", "not JSON"},
        {std::string(200000, '['), "nested too deeply"},
        {R"({"cmd":"x","args":{"a":)" + std::string(63, '[') + std::string(63, ']') + "}}", "nested too deeply"},
        {"{\"cmd\":\"x\",\"args\":{\"a\":\"" + std::string(kMaxBridgeMessageBytes, 'a') + "\"}}", "too large"},
    };
    for (const auto& c : bad) {
        auto r = parse_bridge_message(c.text);
        // Only the first 40 characters are printed because two inputs are 200000 characters or
        // more long.
        ASSERT_FALSE(r) << c.text.substr(0, 40);
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    }
}

// Values as deep as the limit allows are kept; a deeper one would only have fed
// the recursion of copying the arguments into a task.
TEST(BridgeMessage, KeepsNestingUpToTheLimit) {
    // With the limit of 64 this gives 62 arrays under "a", so the message is exactly 64 levels
    // deep.
    const int inner = kMaxBridgeNesting - 2;  // the message and its `args` are two levels
    auto ok =
        parse_bridge_message(R"({"cmd":"x","args":{"a":)" + std::string(inner, '[') + std::string(inner, ']') + "}}");
    ASSERT_TRUE(ok) << ok.error();
    const Json* value = &ok->args["a"];
    int depth = 0;
    // The walk follows first elements while the array is non-empty. The innermost of the 62 arrays
    // is empty, so it is not counted, and the count is 61, which is inner - 1.
    for (; value->is_array() && !value->empty(); value = &(*value)[0]) ++depth;
    EXPECT_EQ(depth, inner - 1);
    // The exact text pins the limit into the error message a page sees.
    EXPECT_EQ(parse_bridge_message(std::string(200000, '[')).error(),
              "bridge message nested too deeply (limit 64 levels)");
}

// Insertion-ordered objects look keys up one by one; a message with very many
// keys must still be read in one pass, and a repeated key keeps its last value.
TEST(BridgeMessage, ManyKeysAreReadAndTheLastOfARepeatedKeyWins) {
    std::string text = R"({"cmd":"get_transaction","args":{"id":"first")";
    // "id" appears first, then keys k0 to k99999, then "id" again. That is 100000 distinct keys
    // plus one "id", hence 100001 entries.
    for (int i = 0; i < 100000; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += R"(,"id":"last"}})";
    // The text is kept under the size limit, so a failure here concerns the key count and not the
    // size.
    ASSERT_LT(text.size(), kMaxBridgeMessageBytes);
    auto parsed = parse_bridge_message(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->args.size(), 100001u);
    EXPECT_EQ(parsed->args["id"], "last");
    EXPECT_EQ(parsed->args["k99999"], 99999);
}

TEST(BridgeMessage, AnswersEncodeOkValueOrError) {
    // "b" is printed before "a", so the encoder keeps insertion order instead of sorting keys.
    EXPECT_EQ(encode_answer(Answer(Json{{"b", 1}, {"a", 2}})), R"({"ok":true,"value":{"b":1,"a":2}})");
    EXPECT_EQ(encode_answer(Answer(Json(nullptr))), R"({"ok":true,"value":null})");
    EXPECT_EQ(encode_answer(Answer(tavolen::fail(std::string("not authenticated")))),
              R"({"ok":false,"error":"not authenticated"})");
    // Invalid UTF-8 in an error text still yields a valid answer.
    auto odd = encode_answer(Answer(tavolen::fail(std::string("bad \xff byte"))));
    // Parsing with exceptions off yields a discarded value on failure, so not discarded means the
    // text is valid JSON despite the 0xff byte.
    EXPECT_FALSE(Json::parse(odd, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace tavolen_lib
