#pragma once
// The device-owner prompt that opens the session. Each attempt runs the
// evaluation on a dedicated thread of its own, which keeps the context alive
// until the reply has been handed to the caller through a one-shot channel.

#include <memory>
#include <string>
#include <string_view>

#include "biometric/authenticator.hpp"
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

}  // namespace tavolen_lib::biometric

namespace tavolen_lib::biometric {

// The authenticator the unlock asks: polkit, unless the test driver has put
// its scripted one in place before any command ran.
std::shared_ptr<Authenticator> session_authenticator();
void replace_session_authenticator(std::shared_ptr<Authenticator> authenticator);

}  // namespace tavolen_lib::biometric
