/*
 * Strings the start-up pieces together: register_application runs the plugins, the commands and
 * the set-up step in that order, and the set-up step also installs the run-event handler.
 * create_main_window builds the window from main_window_spec and passes on any creation error,
 * such as a label already taken.
 */
#include "setup/startup/startup.hpp"

#include "lib/app.hpp"
#include "lib/config/shell_config.hpp"
#include "setup/events/handlers.hpp"

namespace tavolen_lib {

void register_plugins(App& app) {
    register_opener_plugin(app);
    register_positioner_plugin(app);
    register_autostart_plugin(app);
    register_updater_plugin(app);
    register_process_plugin(app);
}

void register_setup_step(App& app) {
    app.set_setup_step(setup_app);
    app.set_run_event_handler(handle_run_event);
}

void register_application(App& app) {
    register_plugins(app);
    register_commands(app);
    register_setup_step(app);
}

tavolen::Result<void, std::string> create_main_window(App& app) {
    auto window = app.windows().create(main_window_spec());
    if (!window) return tavolen::fail(std::move(window).error());
    return {};
}

}  // namespace tavolen_lib
