/*
 * Decides which links may leave the app and passes the accepted ones to the desktop's default
 * handler through GIO. in_scope refuses empty text and any byte at or below space or equal to DEL,
 * then splits the URL with GLib. It accepts mailto and tel outright, and http or https only with
 * "://" and a non-empty host. open_url runs in_scope first and, on refusal, reports only a
 * redacted form of the URL.
 */
#include "platform/opener/url_opener.hpp"

#include <gio/gio.h>

#include "log/redact.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::opener {
namespace {

bool has_forbidden_character(std::string_view url) {
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes above 0x7f pass this test, so UTF-8 text is not refused here; only ASCII control
        // characters, space and DEL are.
        if (c <= 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

bool in_scope(std::string_view url) {
    if (url.empty() || has_forbidden_character(url)) return false;
    std::string text(url);
    glib::String scheme;
    glib::String host;
    gboolean ok = g_uri_split(text.c_str(), G_URI_FLAGS_ENCODED, glib::out(scheme), nullptr, glib::out(host), nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    if (!ok || !scheme) return false;
    std::string_view s(scheme.get());
    if (s == "mailto" || s == "tel") return true;
    // A web URL needs an authority ("http://host"), as the allowed patterns have it.
    bool web = s == "http" || s == "https";
    bool has_authority = text.size() > s.size() + 3 && text.compare(s.size(), 3, "://") == 0;
    return web && has_authority && host && *host.get() != '\0';
}

tavolen::Result<void, std::string> open_url(std::string_view url) {
    if (!in_scope(url)) {
        return tavolen::fail("Not allowed to open url: " + tavolen::log::redact_url(url) +
                             " (only http, https, mailto and tel links can be opened)");
    }
    std::string text(url);
    glib::Error error;
    // GIO starts the handler directly from its desktop entry, never through a shell.
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, glib::out(error))) {
        // GIO may fail without filling in an error, so a fixed text stands in for the message.
        std::string message = error ? error->message : "unknown error";
        return tavolen::fail("Failed to open url: " + message);
    }
    return {};
}

}  // namespace tavolen_lib::opener
