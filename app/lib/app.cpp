/*
 * Builds the App and supplies its three overridable behaviours: run events, the setup step and
 * exiting. Each one calls the function installed on the App when there is one, and otherwise falls
 * back to a built-in action.
 */
#include "lib/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace tavolen_lib {

tavolen::Result<std::unique_ptr<App>, std::string> App::create(PlatformServices services,
                                                               std::optional<DriverOptions> driver_options) {
    auto runtime = TRY(Runtime::create());
    // The constructor is private, so std::make_unique could not call it; new is used here inside
    // the member instead.
    return std::unique_ptr<App>(new App(std::move(services), std::move(driver_options), std::move(runtime)));
}

App::App(PlatformServices services, std::optional<DriverOptions> driver_options, std::unique_ptr<Runtime> runtime)
    : services_(std::move(services)), driver_options_(std::move(driver_options)), runtime_(std::move(runtime)) {}

void App::handle_run_event(RunEvent& event) {
    if (run_event_handler_) {
        run_event_handler_(*this, event);
        return;
    }
    // This default only acts on a close request for the window labelled "main": it keeps that
    // window alive and hidden.
    if (event.kind == RunEvent::Kind::CloseRequested && event.window_label == "main") {
        event.prevent_close();
        if (auto window = windows().find("main")) (void)window->hide();
    }
}

tavolen::Result<void, std::string> App::run_setup_step() {
    if (!setup_step_) return {};
    return setup_step_(*this);
}

void App::exit(int status) {
    if (exit_) {
        exit_(status);
        return;
    }
    // std::_Exit skips atexit handlers and does not flush streams, so every C stream is flushed by
    // hand first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace tavolen_lib
