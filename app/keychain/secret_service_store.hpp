#pragma once
// Items of the freedesktop Secret Service (through libsecret) with the
// attributes service = "Tavolen" and account = the item name, written to the
// default collection. There is deliberately no fallback to a file or to the
// non-persistent session collection. Every call of every store runs alone
// (secret_service_store.cpp).

#include "keychain/keychain_store.hpp"

namespace tavolen_lib::keychain {

inline constexpr std::string_view kServiceName = "Tavolen";

class SecretServiceStore final : public KeychainStore {
public:
    ReadResult read(std::string_view account) override;
    // One search for every item of the service, sorted out by account.
    ReadResults read_each(std::span<const std::string_view> accounts) override;
    WriteResult write(std::string_view account, std::string_view value) override;
    WriteResult remove(std::string_view account) override;
};

}  // namespace tavolen_lib::keychain
