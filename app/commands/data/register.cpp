#include "commands/data/data_commands.hpp"

#include "lib/app.hpp"

namespace tavolen_lib::commands::data {

void register_data_commands([[maybe_unused]] App& app) {
    [[maybe_unused]] auto& table = app.commands();
}

}  // namespace tavolen_lib::commands::data
