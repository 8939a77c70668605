#include "platform/updater/https_get.hpp"

#include "http/http_client.hpp"
#include "log/redact.hpp"

namespace tavolen_lib::updater {
namespace {

constexpr long kMaxRedirects = 5;

tavolen::http::HttpClient client_for(const HttpsGetOptions& options) {
    if (options.ca_pem.empty()) return tavolen::http::HttpClient();
    tavolen::http::Transport transport;
    transport.ca_pem = options.ca_pem;
    return tavolen::http::HttpClient::for_tests(std::move(transport));
}

}  // namespace

tavolen::Result<std::string, std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    const std::string shown = tavolen::log::redact_url(url);
    if (url.rfind("https://", 0) != 0)
        return tavolen::fail("refusing to download over an insecure connection: " + shown);

    tavolen::http::RequestOptions request;
    request.max_redirects = kMaxRedirects;
    request.max_body_bytes = options.max_bytes;
    request.user_agent = "Tavolen updater";
    auto reply = client_for(options).get(url, request);
    if (!reply) {
        const auto& error = reply.error();
        // An over-limit body gets its own message quoting the limit, e.g. "larger than 1048576
        // bytes" with the default options. Every other transport error passes its own message
        // through.
        if (error.too_large)
            return tavolen::fail("download of " + shown + " is larger than " + std::to_string(options.max_bytes) +
                                 " bytes");
        return tavolen::fail("failed to download " + shown + ": " + error.message);
    }
    // Any status outside 200–299, such as 304 or 404, is a failure even though a reply arrived.
    if (reply->status < 200 || reply->status > 299)
        return tavolen::fail("failed to download " + shown + ": HTTP " + std::to_string(reply->status));
    return std::move(reply->body);
}

}  // namespace tavolen_lib::updater
