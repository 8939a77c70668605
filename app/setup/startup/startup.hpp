#pragma once
// The start-up sequence shared by the desktop program and the test driver:
// plugins, command table and set-up step are registered on the same App in
// the same order, whatever platform services it was built with.

#include <string>

#include "error/result.hpp"

namespace tavolen_lib {

class App;

// URL opener, window positioner, launch at login, updater, process, in that order.
void register_plugins(App& app);
// Every command the pages can invoke (see commands.cpp for who adds what).
void register_commands(App& app);
// The step that runs once the main window exists (setup.cpp).
void register_setup_step(App& app);
// All three of the above, in order.
void register_application(App& app);

// The window "main" from the built-in configuration.
tavolen::Result<void, std::string> create_main_window(App& app);

// The plugins, each in its own file; each records itself in app.plugins()
// and adds its "plugin:<name>|<operation>" commands.
void register_opener_plugin(App& app);
void register_positioner_plugin(App& app);
void register_autostart_plugin(App& app);
void register_updater_plugin(App& app);
void register_process_plugin(App& app);

// The shell's own commands ("plugin:app|page_loaded").
void register_shell_commands(App& app);

tavolen::Result<void, std::string> setup_app(App& app);

}  // namespace tavolen_lib
