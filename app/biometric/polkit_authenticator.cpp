#include "biometric/polkit_authenticator.hpp"

#include <polkit/polkit.h>
#include <unistd.h>

#include <string>

#include "biometric/prompt.hpp"
#include "log/log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::biometric {
namespace {

// The raw cause goes to the log, for whoever sets up the machine.
std::string no_authority(std::string_view cause) {
    tavolen::log::warn(kLogTarget, "biometric: polkit authority unavailable — " + std::string(cause));
    return std::string(kNoAuthorityText);
}

// The bus answers these when nobody owns the authority's name.
bool authority_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

struct PendingCheck {
    Reply reply;
    bool finished = false;  // only touched on the reply thread
};

void answer_from(PolkitAuthorizationResult* result, const Reply& reply) {
    if (polkit_authorization_result_get_is_authorized(result)) {
        reply(true, std::nullopt);
    } else if (polkit_authorization_result_get_dismissed(result)) {
        reply(false, std::string(kDismissedText));
    } else if (polkit_authorization_result_get_is_challenge(result)) {
        // Authorisation needed a dialog, yet no agent took the request.
        reply(false, std::string(kNoAgentText));
    } else {
        reply(false, std::nullopt);
    }
}

void on_checked(GObject* source, GAsyncResult* async_result, gpointer data) {
    auto* pending = static_cast<PendingCheck*>(data);
    glib::Error error;
    glib::Owned<PolkitAuthorizationResult> result(
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), async_result, glib::out(error)));
    if (error) {
        pending->reply(false, authority_missing(error.get()) ? no_authority(error->message) : std::string(error->message));
    } else {
        answer_from(result.get(), pending->reply);
    }
    pending->finished = true;
}

// Asks polkit and waits for its answer, iterating `context`.
void ask_authority(GMainContext* context, const Reply& reply) {
    glib::Error error;
    glib::Owned<PolkitAuthority> authority(polkit_authority_get_sync(nullptr, glib::out(error)));
    if (!authority) {
        reply(false, no_authority(error ? error->message : "no authority object"));
        return;
    }
    glib::Owned<PolkitSubject> subject(polkit_unix_process_new_for_owner(getpid(), 0, static_cast<gint>(getuid())));
    const std::string action(kPolkitAction);
    PendingCheck pending{reply};
    polkit_authority_check_authorization(authority.get(), subject.get(), action.c_str(), nullptr,
                                         POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr, on_checked,
                                         &pending);
    while (!pending.finished) g_main_context_iteration(context, TRUE);
}

// Runs on the context's reply thread, in a main context of its own, so the
// polkit reply is delivered there and nowhere else.
void check_authorization(const Reply& reply) {
    glib::MainContext context(g_main_context_new());
    g_main_context_push_thread_default(context.get());

    ask_authority(context.get(), reply);
    g_main_context_pop_thread_default(context.get());
}

}  // namespace

PolkitContext::~PolkitContext() {
    if (reply_thread_.joinable()) reply_thread_.join();
}

void PolkitContext::evaluate(std::string_view, Reply reply) {
    reply_thread_ = std::thread([reply = std::move(reply)] { check_authorization(reply); });
}

std::unique_ptr<AuthenticationContext> PolkitAuthenticator::new_context() {
    return std::make_unique<PolkitContext>();
}

std::shared_ptr<Authenticator> system_authenticator() { return std::make_shared<PolkitAuthenticator>(); }

}  // namespace tavolen_lib::biometric
