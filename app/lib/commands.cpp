// The command table: every command the pages can invoke. Each area registers
// its own commands from its own file; add one line here per area.
#include "lib/app.hpp"
#include "lib/startup.hpp"

namespace tavolen_lib {

void register_commands(App& app) {
    register_shell_commands(app);
}

}  // namespace tavolen_lib
