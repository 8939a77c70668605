#pragma once
// The application menu's Quit on this desktop: the action "app.quit" with the
// accelerator Ctrl+Q, which every window of the application (main and the
// popover) answers before its web view sees the key.

#include <gtk/gtk.h>

#include <functional>

namespace tavolen_lib::gtk {

inline constexpr const char* kQuitAction = "quit";
inline constexpr const char* kQuitAccelerator = "<Control>q";

// `quit` runs on the main thread each time the action is activated; it must
// end the process the way the tray menu's quit item does.
void install_quit_action(GtkApplication* application, std::function<void()> quit);

}  // namespace tavolen_lib::gtk
