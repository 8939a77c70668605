#pragma once
// What the session reaches beyond the shell, one set per App beside its
// PlatformServices: the finance core's operations and refresh steps, the
// keychain and the device-owner prompt, each bound to the real one when the
// App is made. The test driver and the tests replace what they cannot reach
// here, before any command runs; nothing else does.

#include <cstdint>
#include <memory>

#include "biometric/prompt.hpp"
#include "common/mutex.hpp"
#include "keychain/keychain.hpp"
#include "lib/services/core_operations.hpp"
#include "lib/services/refresh_steps.hpp"

namespace tavolen_lib {

struct SessionServices {
    CoreOperations core_operations = CoreOperations::bound_to_core();
    Refresh refresh;
    // Shared: a test hands its one keychain to every App it makes.
    std::shared_ptr<keychain::Keychain> keychain = keychain::secret_service_keychain();
    biometric::AuthenticatorSlot authenticator;
    // One unlock at a time: a second caller waits for the first and then
    // finds the session unlocked, instead of opening the store beside it (a
    // second pool would wait on the first one's migrations and could time
    // out).
    tavolen::Mutex unlock_mu;
    // Saving a SimpleFIN setup token and an unlock's step from following the
    // keyring's token to installing its client, one at a time, so that the
    // client an unlock installs is the last token saved; the count of tokens
    // saved tells the unlock whether to read the token again.
    tavolen::Mutex simplefin_token_mu;
    std::uint64_t simplefin_tokens_saved GUARDED_BY(simplefin_token_mu) = 0;
};

}  // namespace tavolen_lib
