/*
 * Builds the client factories that the driver's options ask for. For Plaid and for SimpleFIN, it
 * makes a transport holding the CA file's contents, the plain-http flag and the request timeout.
 * That transport is captured by value in a factory that creates clients over a test HTTP client.
 * The caller receives the routes and installs them, so nothing here touches the session.
 */
#include "driver_options/service_transport.hpp"

#include <glib.h>

#include <memory>

#include "http/http_client.hpp"
#include "lib/services/core_operations.hpp"
#include "plaid/plaid_client.hpp"
#include "platform/glib_owned.hpp"
#include "simplefin/simplefin_client.hpp"

namespace tavolen_lib::driver {
namespace {

tavolen::Result<std::string, std::string> read_ca_file(std::string_view option, const std::filesystem::path& path) {
    glib::String contents;
    gsize length = 0;
    glib::Error error;
    // Reads the whole file; a failure names the option and the path, with GLib's message, or
    // "unknown error" when GLib gives none.
    if (!g_file_get_contents(path.c_str(), glib::out(contents), &length, glib::out(error))) {
        std::string reason = error && error->message ? error->message : "unknown error";
        return tavolen::fail("cannot read " + std::string(option) + " " + path.string() + ": " + reason);
    }
    return std::string(contents.get(), length);
}

tavolen::Result<tavolen::http::Transport, std::string> transport_for(
    std::string_view ca_option, const std::optional<std::string>& base_url,
    const std::optional<std::filesystem::path>& ca_file, const std::optional<std::chrono::milliseconds>& timeout) {
    tavolen::http::Transport transport;
    if (ca_file) transport.ca_pem = TRY(read_ca_file(ca_option, *ca_file));
    transport.allow_loopback_http = base_url && base_url->starts_with("http://");
    if (timeout) transport.total_timeout = *timeout;
    return transport;
}

tavolen::Result<void, std::string> route_plaid_client(const DriverOptions& options, ServiceClientRoutes& routes) {
    // With neither option given, the factory stays empty and the core's own Plaid factory is kept.
    if (!options.plaid_base_url && !options.plaid_ca_file) return {};
    auto transport = TRY(transport_for("--plaid-ca-file", options.plaid_base_url, options.plaid_ca_file, options.request_timeout));
    const std::optional<std::string> base_url = options.plaid_base_url;
    routes.plaid = [base_url, transport](const std::string& client_id, const std::string& secret,
                                         const std::string& environment) {
        // When only --plaid-ca-file is given, each client still gets the standard address for its
        // environment, chosen on each call.
        std::string url = base_url.value_or(tavolen::plaid::PlaidClient::base_url_for(environment));
        return std::make_shared<tavolen::plaid::PlaidClient>(tavolen::plaid::PlaidClient::with_transport(
            std::move(url), client_id, secret, tavolen::http::HttpClient::for_tests(transport)));
    };
    return {};
}

tavolen::Result<void, std::string> route_simplefin_client(const DriverOptions& options,
                                                          ServiceClientRoutes& routes) {
    if (!options.simplefin_base_url && !options.simplefin_ca_file) return {};
    auto transport = TRY(transport_for("--simplefin-ca-file", options.simplefin_base_url, options.simplefin_ca_file,
                                      options.request_timeout));
    // The SimpleFIN base URL only shapes the transport; the client's addresses come from the setup
    // token.
    routes.simplefin = [transport](const std::string& setup_token) {
        return std::make_shared<tavolen::simplefin::SimplefinClient>(
            tavolen::simplefin::SimplefinClient::with_transport(setup_token,
                                                                tavolen::http::HttpClient::for_tests(transport)));
    };
    return {};
}

}  // namespace

tavolen::Result<ServiceClientRoutes, std::string> route_service_clients(const DriverOptions& options) {
    ServiceClientRoutes routes;
    // Plaid is routed first; if its CA file fails, SimpleFIN is never tried and no routes are
    // returned.
    TRY(route_plaid_client(options, routes));
    TRY(route_simplefin_client(options, routes));
    return routes;
}

}  // namespace tavolen_lib::driver
