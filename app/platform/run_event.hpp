#pragma once
// What the running application hears from the platform: window close
// requests and focus changes, a reopen (a second launch while running), and
// URLs handed to the application (deep links).

#include <string>
#include <vector>

namespace tavolen_lib {

struct RunEvent {
    enum class Kind { Ready, CloseRequested, FocusChanged, Reopen, Opened, ExitRequested };

    Kind kind = Kind::Ready;
    std::string window_label;       // CloseRequested, FocusChanged
    bool focused = false;           // FocusChanged
    std::vector<std::string> urls;  // Opened

    // CloseRequested: keep the window; the handler decides what to do instead.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

}  // namespace tavolen_lib
