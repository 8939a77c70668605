#pragma once
// The ten read-only queries of the pages: accounts, transactions, one transaction,
// weekly summary, forecast, net-worth history, summary history, trends, alerts,
// recurring streams.
// Every command runs as a task and starts its body with the session guard
// (commands/frame/guard.hpp).

#include <string_view>

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::commands::data {

inline constexpr std::string_view kLogTarget = "tavolen_lib::commands::data";

// Adds this area's commands to the app's command table.
void register_data_commands(App& app);

}  // namespace tavolen_lib::commands::data
