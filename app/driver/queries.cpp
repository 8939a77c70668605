#include "driver/queries.hpp"

#include <stdexcept>

#include "lib/app.hpp"
#include "plaid/plaid_client.hpp"

namespace tavolen_lib::driver {
namespace {

Json window_snapshot(const std::shared_ptr<platform::HeadlessWindow>& window) {
    // A window that was never created shows as null, which keeps it distinct from one that exists
    // but is hidden.
    if (!window) return nullptr;
    return Json{{"visible", window->is_visible().value()}, {"focused", window->is_focused().value()}};
}

Json ui_snapshot(const platform::HeadlessStandIns& stand_ins) {
    Json ui = Json::object();
    auto icon = stand_ins.tray->first_icon();
    // The tooltip comes from the first tray icon only; with no icon, or an icon without a tooltip,
    // it is null.
    auto tooltip = icon ? stand_ins.tray->tooltip(*icon) : std::nullopt;
    ui["tooltip"] = tooltip ? Json(*tooltip) : Json(nullptr);
    ui["main"] = window_snapshot(stand_ins.windows->find_headless("main"));
    auto popover = stand_ins.windows->find_headless("popover");
    Json p = window_snapshot(popover);
    // Position keys are added only when the popover exists: a popover never positioned gets x and
    // y as null, while a missing popover stays plain null.
    if (popover) {
        p["x"] = popover->has_position() ? Json(popover->position().value().x) : Json(nullptr);
        p["y"] = popover->has_position() ? Json(popover->position().value().y) : Json(nullptr);
    }
    ui["popover"] = std::move(p);
    return ui;
}

tavolen::Result<Json, std::string> session_snapshot(App& app) {
    // When the lock fails, the query answers with the lock's error message instead of a snapshot.
    auto state = app.state().lock();
    if (!state) return tavolen::fail(state.error().message);
    Json session = Json::object();
    session["unlocked"] = (*state)->unlocked;
    const auto& plaid = (*state)->plaid_client;
    // Only the Plaid client's base URL is exposed, so a test can see which server the client
    // points at; SimpleFIN is reported only as present or absent.
    session["plaid_client"] = plaid ? Json{{"base_url", plaid->base_url()}} : Json(nullptr);
    session["simplefin_client"] = (*state)->simplefin_client != nullptr;
    return session;
}

// What the pages' typed map of commands is checked against (web.commands).
Json command_listing(const CommandTable& table) {
    Json out = Json::array();
    for (const auto& command : table.listing()) out.push_back(Json{{"name", command.name}, {"keys", command.keys}});
    return out;
}

}  // namespace

tavolen::Result<Json, std::string> answer_query(App& app, const platform::HeadlessStandIns& stand_ins,
                                                const Json& what) {
    if (what == "ui") return ui_snapshot(stand_ins);
    if (what == "session") return session_snapshot(app);
    if (what == "plugins") return Json(app.plugins().names());
    if (what == "commands") return command_listing(app.commands());
    if (what == "opened_urls") return Json(stand_ins.opener->opened());
    // The text lists idle although it is not handled here, because the driver answers idle itself.
    return tavolen::fail(std::string("unknown query: expected ui, session, plugins, commands, opened_urls or idle"));
}

tavolen::Result<void, std::string> apply_state_fault(App& app, const Json& fault) {
    if (fault == "poison_mutex") {
        // The guard's destructor marks the mutex when it is unwound.
        try {
            auto state = app.state().lock();
            // Throwing while the guard is alive is what poisons the mutex; if the lock itself
            // fails, nothing is thrown and the request still succeeds.
            if (state) throw std::runtime_error("holder failed while holding the state");
        } catch (const std::runtime_error&) {
        }
        return {};
    }
    if (fault == "drop_pool") {
        auto state = app.state().lock();
        if (!state) return tavolen::fail(state.error().message);
        (*state)->db_pool.reset();
        return {};
    }
    return tavolen::fail(std::string("unknown state_fault: expected poison_mutex or drop_pool"));
}

}  // namespace tavolen_lib::driver
