#pragma once
// The device-owner prompt that opens the session. Each attempt runs the
// evaluation on a dedicated thread of its own, which keeps the context alive
// until the reply has been handed to the caller through a one-shot channel.

#include <memory>
#include <string>
#include <string_view>

#include "biometric/authenticator.hpp"
#include "common/mutex.hpp"
#include "error/result.hpp"

namespace tavolen_lib::biometric {

inline constexpr std::string_view kLogTarget = "tavolen_lib::biometric";
inline constexpr std::string_view kReason = "authenticate to open Tavolen";

using PromptResult = tavolen::Result<void, std::string>;

// The entry the unlock uses: a first attempt and, when it comes back
// cancelled, one more after 600 ms. The caller must hold no lock.
PromptResult prompt_biometric(const std::shared_ptr<Authenticator>& authenticator);
// One attempt, no retry and no log lines.
PromptResult prompt_biometric_once(const std::shared_ptr<Authenticator>& authenticator);

// The authenticator the unlock asks, one per App (SessionServices): polkit,
// unless the test driver or a test has put a scripted one in place before any
// command ran.
class AuthenticatorSlot {
public:
    // Made on first use, from whichever thread asks first.
    std::shared_ptr<Authenticator> get();
    void replace(std::shared_ptr<Authenticator> authenticator);

private:
    tavolen::Mutex mu_;
    std::shared_ptr<Authenticator> authenticator_ GUARDED_BY(mu_);
};

}  // namespace tavolen_lib::biometric
