#include "keychain/unavailable_store.hpp"

namespace tavolen_lib::keychain {

ReadResult UnavailableStore::read(std::string_view) { return std::optional<std::string>{}; }

WriteResult UnavailableStore::write(std::string_view, std::string_view) {
    return tavolen::fail("Failed to open default keychain: " + probe_error_);
}

// Nothing can be stored here, so there is nothing to delete.
WriteResult UnavailableStore::remove(std::string_view) { return {}; }

}  // namespace tavolen_lib::keychain
