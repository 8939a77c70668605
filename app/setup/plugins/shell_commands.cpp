// Commands of the shell itself.
#include "lib/app.hpp"
#include "log/log.hpp"
#include "setup/plugins/plugin_signatures.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {

void register_shell_commands(App& app) {
    // The page reports that it has loaded and rendered; the start-up
    // benchmark waits for this line.
    app.commands().add_sync(plugins::signatures::page_loaded,
                            [](App&, std::optional<std::string> path) -> CommandResult<void> {
                                tavolen::log::info("tavolen_lib", "Page loaded", {{"path", path.value_or("")}});
                                return {};
                            });
}

}  // namespace tavolen_lib
