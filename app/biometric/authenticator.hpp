#pragma once
// Device-owner authentication as the prompt sees the platform: a fresh
// context per attempt whose evaluation returns at once and later calls its
// reply exactly once, on a thread of the back end's choosing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen_lib::biometric {

// success; otherwise the description of the failure, when the system gave one.
using Reply = std::function<void(bool success, std::optional<std::string> description)>;

class AuthenticationContext {
public:
    virtual ~AuthenticationContext() = default;
    // Starts the evaluation and returns at once. The context must stay alive
    // until `reply` has been called; destroying it afterwards releases what
    // the evaluation used.
    virtual void evaluate(std::string_view reason, Reply reply) = 0;
};

class Authenticator {
public:
    virtual ~Authenticator() = default;
    virtual std::unique_ptr<AuthenticationContext> new_context() = 0;
};

// The platform's own authenticator (polkit).
std::shared_ptr<Authenticator> system_authenticator();

}  // namespace tavolen_lib::biometric
