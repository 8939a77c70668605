#pragma once
// WebKitWebDriver's access to the app's own windows, for the real-app tests
// only: the test executable calls this before any window exists; the shipped
// program never does, so its web context refuses automation sessions.

namespace tavolen_lib::gtk {

class WebShell;
class GtkWindows;

// Allows automation in the shell's web context and creates every later view
// controlled by automation, so that both windows ("main" and "popover") are
// WebDriver windows. A session's request for a new browsing context is
// answered with the main window's view.
void allow_automation(WebShell& shell, GtkWindows& windows);

}  // namespace tavolen_lib::gtk
