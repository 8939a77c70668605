/*
 * Points the core's Plaid client factory at a test server when the driver's options ask for one.
 * route_plaid_client swaps core_operations().new_plaid_client for a closure that builds each
 * PlaidClient on a test HTTP transport, with an optional extra CA bundle, and allows loopback HTTP
 * when the base URL is plain http. If neither option is given, the factory is left as it is.
 */
#include "driver/plaid_transport.hpp"

#include <glib.h>

#include <memory>

#include "commands/auth/core_operations.hpp"
#include "http/http_client.hpp"
#include "plaid/plaid_client.hpp"

namespace tavolen_lib::driver {
namespace {

tavolen::Result<std::string, std::string> read_ca_file(const std::filesystem::path& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    // g_file_get_contents reads the whole file; on failure the GError's message, or "unknown
    // error" when it has none, goes into the result, and the error is freed.
    if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
        std::string reason = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        return tavolen::fail("cannot read --plaid-ca-file " + path.string() + ": " + reason);
    }
    // The explicit length keeps every byte the file holds, and the GLib buffer is freed once it
    // has been copied.
    std::string text(contents, length);
    g_free(contents);
    return text;
}

}  // namespace

tavolen::Result<void, std::string> route_plaid_client(const DriverOptions& options) {
    // With neither a base URL nor a CA file, nothing is replaced and the normal factory stays.
    if (!options.plaid_base_url && !options.plaid_ca_file) return {};
    tavolen::http::Transport transport;
    if (options.plaid_ca_file) transport.ca_pem = TRY(read_ca_file(*options.plaid_ca_file));
    const std::optional<std::string> base_url = options.plaid_base_url;
    transport.allow_loopback_http = base_url && base_url->starts_with("http://");
    // The closure captures its own copies of the URL and the transport, so it does not depend on
    // `options` after this call.
    auth::core_operations().new_plaid_client = [base_url, transport](const std::string& client_id,
                                                                     const std::string& secret,
                                                                     const std::string& environment) {
        // Without a base URL, the environment's usual URL from base_url_for is used, so a CA file
        // on its own keeps the normal host with the extra PEM on the transport.
        std::string url = base_url.value_or(tavolen::plaid::PlaidClient::base_url_for(environment));
        return std::make_shared<tavolen::plaid::PlaidClient>(tavolen::plaid::PlaidClient::with_transport(
            std::move(url), client_id, secret, tavolen::http::HttpClient::for_tests(transport)));
    };
    return {};
}

}  // namespace tavolen_lib::driver
