#pragma once
// A scripted device-owner prompt for the test driver and the tests only (it is
// not part of the shipped program): each prompt takes the next step of a JSON
// list, and once the list is used up every prompt succeeds.
//
//   ["ok", {"fail": "Canceled by user."}, {"fail_no_error": true},
//    {"ok": true, "delay_ms": 50}]

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "biometric/authenticator.hpp"
#include "common/mutex.hpp"
#include "error/result.hpp"

namespace tavolen_lib::biometric {

struct ScriptedStep {
    bool success = true;
    std::optional<std::string> description;  // the failure's text; none: no error object
    int delay_ms = 0;
};

class ScriptedAuthenticator final : public Authenticator {
public:
    // Fails with a clear text when `json` is not such a list.
    static tavolen::Result<std::shared_ptr<ScriptedAuthenticator>, std::string> parse(std::string_view json);
    explicit ScriptedAuthenticator(std::deque<ScriptedStep> steps) : steps_(std::move(steps)) {}

    std::unique_ptr<AuthenticationContext> new_context() override;
    std::size_t prompts() const;  // contexts handed out so far

private:
    mutable tavolen::Mutex mu_;
    std::deque<ScriptedStep> steps_ GUARDED_BY(mu_);
    std::size_t prompts_ GUARDED_BY(mu_) = 0;
};

}  // namespace tavolen_lib::biometric
