#include "keychain/unavailable_store.hpp"

namespace tavolen_lib::keychain {

ReadResult UnavailableStore::read(std::string_view) { return std::optional<std::string>{}; }

WriteResult UnavailableStore::write(std::string_view, std::string_view) {
    return tavolen::fail("Failed to open default keychain: " + probe_error_);
}

void UnavailableStore::remove(std::string_view) {}

}  // namespace tavolen_lib::keychain
