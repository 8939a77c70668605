// The polkit back end of the prompt against mocked authorities on a private
// system bus.

#include <gtest/gtest.h>

#include "biometric/polkit_authenticator.hpp"
#include "biometric/prompt.hpp"
#include "dbus_mock.hpp"
#include "log/log.hpp"

namespace tavolen_lib::biometric {
namespace {

using testing::Bus;
using testing::DbusMock;

// Used both as the mock object's interface and as the interface that receives the added method.
const std::string kAuthority = "org.freedesktop.PolicyKit1.Authority";

// Starts a bare authority object on the system bus; its CheckAuthorization runs answer_code, a
// Python statement, to produce the (is_authorized, is_challenge, details) reply.
std::unique_ptr<DbusMock> plain_authority(const std::string& answer_code) {
    auto mock = DbusMock::start_object("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                       kAuthority, Bus::System);
    mock->add_method(kAuthority, "CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", answer_code);
    return mock;
}

TEST(PolkitPrompt, AllowedActionSucceeds) {
    auto polkit = DbusMock::start_template("polkitd", Bus::System);
    // The template refuses every action until SetAllowed lists it, so this grants the unlock
    // action.
    polkit->call("org.freedesktop.DBus.Mock.SetAllowed", {"['com.tavolen.app.unlock']"});
    EXPECT_TRUE(prompt_biometric(system_authenticator()));
    auto calls = polkit->calls("CheckAuthorization");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("com.tavolen.app.unlock"), std::string::npos) << calls[0];
}

TEST(PolkitPrompt, RefusalIsAFailureWithoutErrorObject) {
    // With nothing allowed, the template refuses without a D-Bus error, so the prompt fails with a
    // generic text and logs no failure line.
    auto polkit = DbusMock::start_template("polkitd", Bus::System);
    tavolen::log::Capture capture;
    auto result = prompt_biometric(system_authenticator());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "authentication failed (unknown reason)");
    EXPECT_TRUE(capture.find("biometric: authentication failed —").empty());
}

TEST(PolkitPrompt, AsksForThisProcessWithUserInteraction) {
    auto polkit = plain_authority("ret = (True, False, {})");
    EXPECT_TRUE(prompt_biometric(system_authenticator()));
    auto calls = polkit->calls("CheckAuthorization");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("unix-process"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("com.tavolen.app.unlock"), std::string::npos) << calls[0];
    // The flags argument: AllowUserInteraction.
    EXPECT_NE(calls[0].find(" 1 "), std::string::npos) << calls[0];
}

TEST(PolkitPrompt, DismissedDialogIsCanceledByUserAndNotRetried) {
    // A refusal with the polkit.dismissed detail maps to the platform's cancel text, and the
    // prompt asks only once.
    auto polkit = plain_authority("ret = (False, False, {'polkit.dismissed': 'true'})");
    tavolen::log::Capture capture;
    auto result = prompt_biometric(system_authenticator());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Canceled by user.");
    EXPECT_EQ(polkit->calls("CheckAuthorization").size(), 1u);
    EXPECT_TRUE(capture.find("retrying in 600ms").empty());
}

TEST(PolkitPrompt, NoAgentIsRetriedOnceThenFinal) {
    // A refused challenge is treated as no agent being available: one retry after 600 ms, then a
    // final error mentioning cancellation, for two calls in all.
    auto polkit = plain_authority("ret = (False, True, {})");
    tavolen::log::Capture capture;
    auto result = prompt_biometric(system_authenticator());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("canceled"), std::string::npos) << result.error();
    EXPECT_EQ(polkit->calls("CheckAuthorization").size(), 2u);
    EXPECT_EQ(capture.find("retrying in 600ms").size(), 1u);
}

TEST(PolkitPrompt, AuthorityErrorsPassTheirMessageThrough) {
    // The mock raises a D-Bus error; its message reaches the caller's error text unchanged.
    auto polkit = plain_authority(
        "raise dbus.exceptions.DBusException('Action com.tavolen.app.unlock is not registered', "
        "name='org.freedesktop.PolicyKit1.Error.Failed')");
    auto result = prompt_biometric(system_authenticator());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Action com.tavolen.app.unlock is not registered"), std::string::npos)
        << result.error();
}

TEST(PolkitPrompt, MissingAuthorityNamesWhatIsMissingAndIsNotRetried) {
    // Nothing owns the authority's name on the test system bus.
    tavolen::log::Capture capture;
    auto result = prompt_biometric(system_authenticator());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNoAuthorityText);
    EXPECT_TRUE(result.error().starts_with("System authentication (polkit) is not available — "));
    EXPECT_TRUE(capture.find("retrying in 600ms").empty());
    // The system's own text stays in the log.
    EXPECT_EQ(capture.find("biometric: polkit authority unavailable — ").size(), 1u);
}

}  // namespace
}  // namespace tavolen_lib::biometric
