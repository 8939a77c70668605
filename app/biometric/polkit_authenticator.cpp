#include "biometric/polkit_authenticator.hpp"

#include <polkit/polkit.h>
#include <unistd.h>

#include <string>

namespace tavolen_lib::biometric {
namespace {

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
    GError* error = nullptr;
    PolkitAuthorizationResult* result =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), async_result, &error);
    if (error) {
        pending->reply(false, std::string(error->message));
        g_error_free(error);
    } else {
        answer_from(result, pending->reply);
    }
    if (result) g_object_unref(result);
    pending->finished = true;
}

// Runs on the context's reply thread, in a main context of its own, so the
// polkit reply is delivered there and nowhere else.
void check_authorization(const Reply& reply) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    GError* error = nullptr;
    PolkitAuthority* authority = polkit_authority_get_sync(nullptr, &error);
    if (!authority) {
        reply(false, std::string(error ? error->message : "polkit authority unavailable"));
        if (error) g_error_free(error);
    } else {
        PolkitSubject* subject = polkit_unix_process_new_for_owner(getpid(), 0, static_cast<gint>(getuid()));
        const std::string action(kPolkitAction);
        PendingCheck pending{reply};
        polkit_authority_check_authorization(authority, subject, action.c_str(), nullptr,
                                             POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr,
                                             on_checked, &pending);
        while (!pending.finished) g_main_context_iteration(context, TRUE);
        g_object_unref(subject);
        g_object_unref(authority);
    }

    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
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
