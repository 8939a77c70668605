#pragma once
// A folder that only its own user can list or enter: the store's directory and
// the desktop's data and cache folders. Whoever made it (this program, WebKit,
// the user's own tools), it ends user-only; one this process cannot make so is
// refused.
//
//   if (auto made = make_private_directory(dir); !made) ... made.error().text

#include <filesystem>
#include <string>

#include "error/result.hpp"

namespace tavolen {

struct PrivateDirectoryError {
    enum class Kind {
        CannotCreate,  // a missing folder could not be made: `text` is the system's error text
        Unsafe,        // the folder is there but not safe to use: `text` names it and says why
    };
    Kind kind;
    std::string text;
};

// Creates `dir` and each missing parent with mode 0700. Then opens `dir`
// itself (never through a symbolic link) and, on that descriptor, refuses a
// folder another user owns and sets the mode to 0700 when it is anything
// else. The owner is what is checked, not access: root may write anywhere.
Result<void, PrivateDirectoryError> make_private_directory(const std::filesystem::path& dir);

}  // namespace tavolen
