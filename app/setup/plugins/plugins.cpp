// The plugins of the shell. Each records its name in registration order; the
// opener also answers "plugin:opener|open_url" (the opener refuses URLs
// outside its scope).
#include "lib/app.hpp"
#include "setup/plugins/plugin_signatures.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {

void register_opener_plugin(App& app) {
    app.plugins().add("opener");
    app.commands().add_sync(plugins::signatures::open_url,
                            [](App& a, std::string url, std::optional<std::string>) -> CommandResult<void> {
                                auto opened = a.opener().open_url(url);
                                if (!opened) return tavolen::fail(CommandError(std::move(opened).error()));
                                return {};
                            });
}

void register_positioner_plugin(App& app) { app.plugins().add("positioner"); }

}  // namespace tavolen_lib
