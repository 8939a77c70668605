#pragma once
// The running application as every command, handler and task sees it: the
// session state, the runtime, the command table, the platform and session
// services and the run-event handler. One instance per process, alive until
// the process ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/bridge/command_table.hpp"
#include "lib/config/driver_options.hpp"
#include "lib/runtime/runtime.hpp"
#include "lib/services/session_services.hpp"
#include "lib/state/app_state.hpp"
#include "lib/state/link_flow.hpp"
#include "platform/event_emitter.hpp"
#include "platform/main_thread.hpp"
#include "platform/run_event.hpp"
#include "platform/services.hpp"
#include "platform/tray.hpp"
#include "platform/url_opener.hpp"
#include "platform/windows.hpp"

namespace tavolen_lib {

// The plugins in the order they were registered; each adds its operations to
// the command table as "plugin:<name>|<operation>".
class PluginRegistry {
public:
    void add(std::string name) { names_.push_back(std::move(name)); }
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
};

class App {
public:
    using RunEventHandler = std::function<void(App&, RunEvent&)>;
    using SetupStep = std::function<tavolen::Result<void, std::string>(App&)>;

    // Fails when the runtime cannot start a single worker thread.
    static tavolen::Result<std::unique_ptr<App>, std::string> create(PlatformServices services,
                                                                     std::optional<DriverOptions> driver_options);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    StateMutex& state() { return state_; }
    Runtime& runtime() { return *runtime_; }
    CommandTable& commands() { return commands_; }
    const CommandTable& commands() const { return commands_; }
    PluginRegistry& plugins() { return plugins_; }
    PendingLinkFlow& link_flow() { return link_flow_; }

    platform::MainThread& main_thread() { return *services_.main_thread; }
    platform::Windows& windows() { return *services_.windows; }
    platform::Tray& tray() { return *services_.tray; }
    platform::EventEmitter& events() { return *services_.events; }
    platform::UrlOpener& opener() { return *services_.opener; }

    SessionServices& session_services() { return session_services_; }

    // Set only in the test driver.
    const std::optional<DriverOptions>& driver_options() const { return driver_options_; }

    // Replaces the run-event handler; until one is set, a close request of
    // "main" hides it and everything else is ignored.
    void set_run_event_handler(RunEventHandler handler) { run_event_handler_ = std::move(handler); }
    // Main thread only.
    void handle_run_event(RunEvent& event);

    void set_setup_step(SetupStep step) { setup_step_ = std::move(step); }
    tavolen::Result<void, std::string> run_setup_step();

    // Ends the process the way the platform's quit does (nothing of ours runs
    // afterwards). The front end installs how.
    void set_exit(std::function<void(int)> exit) { exit_ = std::move(exit); }
    void exit(int status = 0);

private:
    App(PlatformServices services, std::optional<DriverOptions> driver_options, std::unique_ptr<Runtime> runtime);

    PlatformServices services_;
    SessionServices session_services_;
    std::optional<DriverOptions> driver_options_;
    StateMutex state_;
    CommandTable commands_;
    PluginRegistry plugins_;
    PendingLinkFlow link_flow_;
    RunEventHandler run_event_handler_;
    SetupStep setup_step_;
    std::function<void(int)> exit_;
    std::unique_ptr<Runtime> runtime_;  // last: destroyed first, so no task outlives what it uses
};

}  // namespace tavolen_lib
