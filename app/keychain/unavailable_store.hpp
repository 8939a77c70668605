#pragma once
// The store the keychain falls back to when the Secret Service failed its
// probe: nothing can be read and every write fails with the probe's error,
// so no secret is ever kept anywhere else.

#include <string>

#include "keychain/keychain_store.hpp"

namespace tavolen_lib::keychain {

class UnavailableStore final : public KeychainStore {
public:
    explicit UnavailableStore(std::string probe_error) : probe_error_(std::move(probe_error)) {}

    ReadResult read(std::string_view account) override;
    WriteResult write(std::string_view account, std::string_view value) override;
    WriteResult remove(std::string_view account) override;

private:
    std::string probe_error_;
};

}  // namespace tavolen_lib::keychain
