#pragma once
// One place that holds named secrets. The keychain talks to its stores only
// through this interface, so that the Secret Service, the store used when it
// is unusable, and the fakes of the tests are interchangeable.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::keychain {

// A read that could not be carried out, as opposed to an item that is absent.
using ReadResult = tavolen::Result<std::optional<std::string>, std::string>;
using WriteResult = tavolen::Result<void, std::string>;
// Reads of several items, by account name.
using ReadResults = std::map<std::string, ReadResult, std::less<>>;

class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // The item's value; absent when there is no item, or when its value is
    // empty or not UTF-8. An error when the store could not be asked.
    virtual ReadResult read(std::string_view account) = 0;
    // The items of `accounts`, each answered as `read` answers it; a store
    // that can find them all in one request does so.
    virtual ReadResults read_each(std::span<const std::string_view> accounts);
    // Creates the item or replaces its value; the error is the display text.
    virtual WriteResult write(std::string_view account, std::string_view value) = 0;
    // Deletes the item; a missing item is success. The error is the display
    // text of a deletion the store could not carry out.
    virtual WriteResult remove(std::string_view account) = 0;
};

// Part of a store's error text when the store could not be reached at all (no
// keyring daemon on the session bus), as opposed to one that refused.
inline constexpr std::string_view kKeyringUnavailable = "the keyring is not available";
// Part of a store's error text when the collection that holds, or may hold,
// the item is locked: the item is there or not, nobody can tell.
inline constexpr std::string_view kKeyringLocked = "the keyring is locked";

// True when `bytes` is a usable stored value: not empty and valid UTF-8.
bool usable_value(std::string_view bytes);

}  // namespace tavolen_lib::keychain
