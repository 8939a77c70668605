#include "commands/sync/sync_commands.hpp"

#include "lib/app.hpp"

namespace tavolen_lib::commands::sync {

void register_sync_commands([[maybe_unused]] App& app) {
    [[maybe_unused]] auto& table = app.commands();
}

}  // namespace tavolen_lib::commands::sync
