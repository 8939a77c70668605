/*
 * Connects a window back end's page requests to the App. A bridge message is checked and parsed,
 * then handed to invoke() with a responder that encodes whatever answer comes back. Each early
 * failure is answered in the same wire form, and the remaining calls forward to the App.
 */
#include "lib/bridge/app_page_host.hpp"

#include "lib/app.hpp"
#include "lib/bridge/bridge_message.hpp"
#include "lib/bridge/invoke.hpp"
#include "lib/bridge/permissions.hpp"
#include "log/log.hpp"

namespace tavolen_lib {

bool AppPageHost::window_may_invoke(std::string_view window_label) const {
    return permissions::window_may_invoke(window_label);
}

void AppPageHost::invoke(const platform::PageOrigin& page, std::optional<std::string> message, Reply reply) {
    // A missing message still gets a failure reply instead of being dropped, so every path calls
    // reply exactly once.
    if (!message) {
        reply(encode_answer(tavolen::fail(std::string("malformed bridge message: expected JSON text"))));
        return;
    }
    InvokeOrigin origin{page.window_label, page.app_page};
    auto parsed = parse_bridge_message(*message);
    if (!parsed) {
        tavolen::log::warn("tavolen_lib", "bridge message refused",
                           {{"window", origin.window_label}, {"error", parsed.error()}});
        reply(encode_answer(tavolen::fail(std::move(parsed).error())));
        return;
    }
    // The responder takes ownership of reply and wraps each Answer in the wire encoding; the
    // command name travels with it.
    Responder responder([reply = std::move(reply)](Answer answer) { reply(encode_answer(answer)); }, parsed->command);
    tavolen_lib::invoke(app_, origin, parsed->command, parsed->args, std::move(responder));
}

void AppPageHost::handle_run_event(RunEvent& event) { app_.handle_run_event(event); }

tavolen::Result<void, std::string> AppPageHost::open_url(std::string_view url) { return app_.opener().open_url(url); }

}  // namespace tavolen_lib
