#pragma once
// Test helper: records what a test writes to standard error and every log
// event, and checks that none of it contains a given secret.
//
//   SecretCheck check;                  // installs the stderr logger at trace level
//   ... run code with distinctive secrets ...
//   check.expect_none_of({"s3cret"}, error_texts);

#include <string>
#include <vector>

#include "log/log.hpp"

namespace tavolen::testing {

class SecretCheck {
public:
    SecretCheck();
    ~SecretCheck();
    SecretCheck(const SecretCheck&) = delete;
    SecretCheck& operator=(const SecretCheck&) = delete;

    // Fails the test for each secret found on standard error, in a log
    // event's message or fields, or in one of `texts`. Call once.
    void expect_none_of(const std::vector<std::string>& secrets, const std::vector<std::string>& texts);

private:
    log::Capture capture_;
    bool stderr_captured_ = false;
};

}  // namespace tavolen::testing
