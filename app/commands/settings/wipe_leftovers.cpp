#include "commands/settings/wipe_leftovers.hpp"

#include "keychain/keychain_store.hpp"

namespace tavolen_lib::commands::settings {
namespace {

constexpr std::string_view kDeleteFailed = "Keychain delete failed: ";

// The keychain's error as the reason shown to the user: an unreachable
// keyring in its own words, any other failure as the store gave it.
std::string keyring_reason(std::string_view error) {
    if (error.find(keychain::kKeyringUnavailable) != std::string_view::npos)
        return std::string(keychain::kKeyringUnavailable);
    if (error.starts_with(kDeleteFailed)) error.remove_prefix(kDeleteFailed.size());
    return std::string(error);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

void WipeLeftovers::add_file(std::string path, std::string reason) {
    if (files_.empty()) file_reason_ = std::move(reason);
    files_.push_back(std::move(path));
}

void WipeLeftovers::add_keyring_item(std::string account, std::string_view error) {
    if (keyring_items_.empty()) keyring_reason_ = keyring_reason(error);
    keyring_items_.push_back(std::move(account));
}

std::string WipeLeftovers::message() const {
    std::string parts;
    if (!files_.empty())
        parts = "files " + joined(files_) + " (" + file_reason_ + "); delete them with your file manager";
    if (!keyring_items_.empty())
        parts += (parts.empty() ? "" : "; ") + std::string("keyring items ") + joined(keyring_items_) + " (" +
                 keyring_reason_ + "); delete them with your keyring manager";
    return "Some data could not be deleted: " + parts;
}

}  // namespace tavolen_lib::commands::settings
