// The app's own scheme: every request is answered from the pages built into
// the executable, decompressed as it is read.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gtk/asset_scheme.hpp"
#include "gtk/assets/embedded_assets.hpp"
#include "gtk/web_shell.hpp"
#include "log/log.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::gtk {

namespace {

// Logs the refused path and ends the request with a permission-denied error, so WebKit receives a
// failure rather than a body.
void refuse(WebKitURISchemeRequest* request, const std::string& why) {
    tavolen::log::warn("tavolen_lib", "asset request refused",
                       {{"path", webkit_uri_scheme_request_get_path(request)}, {"error", why}});
    glib::Error error(g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 size, int status, const std::string& type) {
    glib::Owned<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, size));
    // WebKit's content type takes the bare MIME type ("text/html; charset=utf-8" becomes
    // "text/html"), while the full value with its charset goes in the Content-Type header.
    std::string mime = type.substr(0, type.find(';'));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Every response, the 404 included, carries the content security policy, nosniff and no-cache
    // headers.
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A missing asset answers 404 with a short text, never the entry page.
void not_found(WebKitURISchemeRequest* request) {
    // Static storage keeps the bytes alive for the stream, which is made without a free function;
    // the length leaves out the terminating NUL, giving 9 bytes.
    static constexpr char kBody[] = "Not Found";
    glib::Owned<GInputStream> body(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
    finish(request, body.get(), sizeof kBody - 1, 404, "text/plain; charset=utf-8");
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A request for any other host is refused before its path is looked at.
    if (!is_app_uri(uri)) return refuse(request, "unknown host");
    auto resolved = assets::resolve(webkit_uri_scheme_request_get_path(request));
    if (!resolved) return refuse(request, resolved.error());
    // A null file means an asset-like path that is not built in, so it gets a 404 where a page
    // route would have resolved to the entry page.
    if (resolved->file == nullptr) return not_found(request);
    const assets::EmbeddedFile& file = *resolved->file;

    glib::Owned<GInputStream> plain;
    {
        glib::Owned<GInputStream> compressed(g_memory_input_stream_new_from_data(
            file.gzipped.data(), static_cast<gssize>(file.gzipped.size()), nullptr));
        // The body is inflated as WebKit reads the stream, so no whole decompressed copy is held.
        glib::Owned<GConverter> gunzip(G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP)));
        plain.reset(g_converter_input_stream_new(compressed.get(), gunzip.get()));
    }  // the converting stream holds both
    // The declared size is the uncompressed size, matching what the converting stream yields.
    finish(request, plain.get(), static_cast<gint64>(file.size), 200, std::string(assets::content_type_for(file.path)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
    std::string scheme(kAppScheme);
    // No user data and no destroy function are passed, because serve needs neither.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tavolen_lib::gtk
