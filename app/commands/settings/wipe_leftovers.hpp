#pragma once
// What a wipe could not delete: files that stay on disk and keyring items
// that stay in the keyring, each with the reason of the first failure. The
// wipe goes on past each of them; its answer then names them, so that the
// user knows what to delete by hand.
//
//   WipeLeftovers left;
//   left.add_keyring_item("db_key", "Keychain delete failed: the keyring is not available: ...");
//   left.message();  // "Some data could not be deleted: keyring items db_key (the keyring is not available); ..."

#include <string>
#include <string_view>
#include <vector>

namespace tavolen_lib::commands::settings {

class WipeLeftovers {
public:
    void add_file(std::string path, std::string reason);
    // `error` is the keychain's error text.
    void add_keyring_item(std::string account, std::string_view error);

    bool empty() const { return files_.empty() && keyring_items_.empty(); }
    // "Some data could not be deleted: " then, for the files and for the
    // keyring items that stayed, "files A, B (reason); delete them with your
    // file manager" and "keyring items C, D (reason); delete them with your
    // keyring manager", joined by "; ".
    std::string message() const;

private:
    std::vector<std::string> files_;
    std::string file_reason_;
    std::vector<std::string> keyring_items_;
    std::string keyring_reason_;
};

}  // namespace tavolen_lib::commands::settings
