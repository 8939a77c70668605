#pragma once
// What a wipe could not delete: files that stay on disk and keyring items
// that stay in the keyring, each with the reason of the first failure, and
// the institutions that Plaid would not unlink. The wipe goes on past each of
// them; its answer then names them, so that the user knows what to delete by
// hand.
//
//   WipeLeftovers left;
//   left.add_keyring_item("db_key", "Keychain delete failed: the keyring is not available: ...");
//   left.add_plaid_institution("Harbor Credit Union");
//   left.message();  // "Some data could not be deleted: keyring items db_key (the keyring is not available);
//                    //  ...; institutions still linked at Plaid: Harbor Credit Union; remove them in your ..."

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolen_lib::commands::settings {

class WipeLeftovers {
public:
    void add_file(std::string path, std::string reason);
    // `error` is the keychain's error text.
    void add_keyring_item(std::string account, std::string_view error);
    // An item whose removal at Plaid failed: its access token goes with the
    // store, so only the user can still end the link. Without a name it is
    // "Unknown", as the settings page showed it.
    void add_plaid_institution(std::optional<std::string> name);

    bool empty() const { return files_.empty() && keyring_items_.empty() && plaid_institutions_.empty(); }
    // "Some data could not be deleted: " then, for the files, the keyring
    // items and the institutions that stayed, "files A, B (reason); delete
    // them with your file manager", "keyring items C, D (reason); delete them
    // with your keyring manager" and "institutions still linked at Plaid: E,
    // F; remove them in your Plaid account", joined by "; ".
    std::string message() const;

private:
    std::vector<std::string> files_;
    std::string file_reason_;
    std::vector<std::string> keyring_items_;
    std::string keyring_reason_;
    std::vector<std::string> plaid_institutions_;
};

}  // namespace tavolen_lib::commands::settings
