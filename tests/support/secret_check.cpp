/*
 * Records standard error and log events from construction on, then searches them for secrets. The
 * constructor installs a trace-level global logger and starts gtest's stderr capture.
 * expect_none_of ends that capture. stderr_captured_ records whether the capture is still running,
 * so the destructor ends it only if expect_none_of was never called.
 */
#include "support/secret_check.hpp"

#include <gtest/gtest.h>

namespace tavolen::testing {

SecretCheck::SecretCheck() {
    // Each test case runs in its own process, so installing the logger here
    // touches no other test.
    auto filter = log::Filter::parse("trace");
    // If the filter fails to parse, no logger is installed; the result of install_global is
    // ignored either way.
    if (filter) (void)log::install_global(std::move(filter).value(), false);
    ::testing::internal::CaptureStderr();
    stderr_captured_ = true;
}

SecretCheck::~SecretCheck() {
    if (stderr_captured_) (void)::testing::internal::GetCapturedStderr();
}

void SecretCheck::expect_none_of(const std::vector<std::string>& secrets, const std::vector<std::string>& texts) {
    const std::string err = ::testing::internal::GetCapturedStderr();
    stderr_captured_ = false;
    const auto events = capture_.events();
    // With no events, or no tavolen:: target on stderr, nothing was logged, and the secret checks
    // below would pass without testing anything.
    EXPECT_FALSE(events.empty());
    EXPECT_NE(err.find("tavolen::"), std::string::npos) << "nothing was logged to standard error";
    for (const auto& secret : secrets) {
        EXPECT_EQ(err.find(secret), std::string::npos) << "standard error holds " << secret << ":\n" << err;
        for (const auto& e : events) {
            EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
            for (const auto& [name, value] : e.fields)
                EXPECT_EQ(value.find(secret), std::string::npos) << e.message << " " << name << "=" << value;
        }
        for (const auto& t : texts) EXPECT_EQ(t.find(secret), std::string::npos) << t;
    }
}

}  // namespace tavolen::testing
