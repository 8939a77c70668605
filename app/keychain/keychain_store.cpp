/*
 * Supplies the UTF-8 check for stored values and a default read_each that makes one read per
 * account, keyed by account name.
 */
#include "keychain/keychain_store.hpp"

#include <glib.h>

namespace tavolen_lib::keychain {

bool usable_value(std::string_view bytes) {
    if (bytes.empty()) return false;
    return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) != FALSE;
}

ReadResults KeychainStore::read_each(std::span<const std::string_view> accounts) {
    ReadResults out;
    for (auto account : accounts) out.emplace(account, read(account));
    return out;
}

}  // namespace tavolen_lib::keychain
