/*
 * Collects what a wipe left behind and turns it into one user-facing message. Files and keyring
 * items keep only the reason of their first failure, which then stands for the whole group, while
 * institutions are kept by name. message() joins the non-empty groups in a fixed order: files,
 * keyring items, institutions.
 */
#include "commands/settings/wipe_leftovers.hpp"

#include "keychain/keychain_store.hpp"

namespace tavolen_lib::commands::settings {
namespace {

constexpr std::string_view kDeleteFailed = "Keychain delete failed: ";

// The keychain's error as the reason shown to the user: an unreachable
// keyring in its own words, any other failure as the store gave it.
std::string keyring_reason(std::string_view error) {
    // An unavailable keyring shows as the bare kKeyringUnavailable text wherever it appears in the
    // error, dropping any detail around it; any other error only loses the delete-failed prefix.
    if (error.find(keychain::kKeyringUnavailable) != std::string_view::npos)
        return std::string(keychain::kKeyringUnavailable);
    if (error.starts_with(kDeleteFailed)) error.remove_prefix(kDeleteFailed.size());
    return std::string(error);
}

// The separator goes only between items: {"a","b"} gives "a, b", one item gives itself, and none
// gives an empty string.
std::string joined(const std::vector<std::string>& names, std::string_view separator = ", ") {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += separator;
        out += names[i];
    }
    return out;
}

}  // namespace

void WipeLeftovers::add_file(std::string path, std::string reason) {
    // Reasons of later failures are dropped; the first one is shown for every file.
    if (files_.empty()) file_reason_ = std::move(reason);
    files_.push_back(std::move(path));
}

void WipeLeftovers::add_keyring_item(std::string account, std::string_view error) {
    if (keyring_items_.empty()) keyring_reason_ = keyring_reason(error);
    keyring_items_.push_back(std::move(account));
}

void WipeLeftovers::add_plaid_institution(std::optional<std::string> name) {
    plaid_institutions_.push_back(name ? std::move(*name) : "Unknown");
}

std::string WipeLeftovers::message() const {
    std::vector<std::string> parts;
    if (!files_.empty())
        parts.push_back("files " + joined(files_) + " (" + file_reason_ + "); delete them with your file manager");
    if (!keyring_items_.empty())
        parts.push_back("keyring items " + joined(keyring_items_) + " (" + keyring_reason_ +
                        "); delete them with your keyring manager");
    if (!plaid_institutions_.empty())
        parts.push_back("institutions still linked at Plaid: " + joined(plaid_institutions_) +
                        "; remove them in your Plaid account");
    // Callers test empty() first; with no groups this would yield the bare prefix.
    return "Some data could not be deleted: " + joined(parts, "; ");
}

}  // namespace tavolen_lib::commands::settings
