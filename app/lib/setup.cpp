// The set-up step: runs once on the main thread, after the main window exists.
#include "lib/app.hpp"
#include "lib/startup.hpp"

namespace tavolen_lib {

tavolen::Result<void, std::string> setup_app(App& app) {
    // The focus request's outcome is of no consequence to start-up.
    if (auto main = app.windows().find("main")) (void)main->set_focus();
    return {};
}

}  // namespace tavolen_lib
