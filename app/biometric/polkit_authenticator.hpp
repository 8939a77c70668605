#pragma once
// Device-owner authentication through polkit: each evaluation asks the
// authority to authorise `com.tavolen.app.unlock` for this process with user
// interaction, so that the desktop's authentication agent shows the system's
// own dialog (password, fingerprint). The application never sees a password.

#include <memory>
#include <string_view>
#include <thread>

#include "biometric/authenticator.hpp"

namespace tavolen_lib::biometric {

inline constexpr std::string_view kPolkitAction = "com.tavolen.app.unlock";
// What a dismissed dialog answers; not a retried cancellation.
inline constexpr std::string_view kDismissedText = "Canceled by user.";
// What an unanswered prompt answers; retried once, like a window not yet ready.
inline constexpr std::string_view kNoAgentText =
    "Authentication canceled: no authentication agent answered the prompt.";

// What a session without a polkit authority answers (no system bus, or no
// daemon on it): the system's own texts name a socket or a D-Bus name, which
// tells a user nothing. Not a cancellation, so never retried.
inline constexpr std::string_view kNoAuthorityText =
    "System authentication (polkit) is not available — Tavolen needs the polkit daemon and an authentication "
    "agent running to unlock.";

class PolkitContext final : public AuthenticationContext {
public:
    PolkitContext() = default;
    ~PolkitContext() override;  // joins the reply thread
    PolkitContext(const PolkitContext&) = delete;
    PolkitContext& operator=(const PolkitContext&) = delete;

    // The reason text is the policy's own message; polkit does not take one
    // from an unprivileged caller.
    void evaluate(std::string_view reason, Reply reply) override;

private:
    std::thread reply_thread_;
};

class PolkitAuthenticator final : public Authenticator {
public:
    std::unique_ptr<AuthenticationContext> new_context() override;
};

}  // namespace tavolen_lib::biometric
