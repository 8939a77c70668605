// The plugins that reach the desktop and the program itself: launch at login,
// the signed updater and process restart. Which page may call them is the
// grant's business (permissions.cpp); each operation here answers JSON or an
// error text.
#include "lib/app.hpp"
#include "lib/config/shell_config.hpp"
#include "platform/autostart/launch_at_login.hpp"
#include "platform/process/restart.hpp"
#include "platform/updater/updater.hpp"
#include "setup/plugins/plugin_signatures.hpp"
#include "setup/startup/startup.hpp"

namespace tavolen_lib {
namespace {

CommandResult<autostart::LaunchAtLogin> launch_at_login() {
    auto login = autostart::LaunchAtLogin::for_current_process();
    if (!login) return tavolen::fail(CommandError(std::move(login).error()));
    return std::move(login).value();
}

template <typename T>
CommandResult<T> as_command_result(tavolen::Result<T, std::string> result) {
    if (!result) return tavolen::fail(CommandError(std::move(result).error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// The update on offer as the pages read it, or null.
Json offer_json(const std::optional<updater::UpdateOffer>& offer) {
    if (!offer) return nullptr;
    Json out = Json::object();
    out["version"] = offer->version.to_string();
    out["currentVersion"] = std::string(kAppVersion);
    out["date"] = offer->pub_date ? Json(*offer->pub_date) : Json(nullptr);
    out["body"] = offer->notes ? Json(*offer->notes) : Json(nullptr);
    return out;
}

CommandResult<updater::Updater> configured_updater() {
    auto made = updater::Updater::from_build_settings();
    if (!made) return tavolen::fail(CommandError(std::move(made).error()));
    return std::move(made).value();
}

}  // namespace

void register_autostart_plugin(App& app) {
    app.plugins().add("autostart");
    auto& table = app.commands();
    table.add_sync(plugins::signatures::autostart_enable, [](App&) -> CommandResult<void> {
        auto login = TRY(launch_at_login());
        return as_command_result(login.enable());
    });
    table.add_sync(plugins::signatures::autostart_disable, [](App&) -> CommandResult<void> {
        auto login = TRY(launch_at_login());
        return as_command_result(login.disable());
    });
    table.add_sync(plugins::signatures::autostart_is_enabled, [](App&) -> CommandResult<bool> {
        auto login = TRY(launch_at_login());
        return as_command_result(login.is_enabled());
    });
}

void register_updater_plugin(App& app) {
    app.plugins().add("updater");
    auto& table = app.commands();
    // Network and disk work: on the runtime, never on the main thread.
    table.add_async(plugins::signatures::updater_check, [](App&) -> CommandResult<Json> {
        auto updater = TRY(configured_updater());
        auto offer = TRY(as_command_result(updater.check()));
        return offer_json(offer);
    });
    table.add_async(plugins::signatures::updater_download_and_install, [](App&) -> CommandResult<void> {
        auto updater = TRY(configured_updater());
        TRY(as_command_result(updater.download_and_install()));
        return {};
    });
}

void register_process_plugin(App& app) {
    app.plugins().add("process");
    app.commands().add_sync(plugins::signatures::process_restart, [](App&) -> CommandResult<void> {
        // Returns only when the program could not be started again.
        return as_command_result(process::restart());
    });
}

}  // namespace tavolen_lib
