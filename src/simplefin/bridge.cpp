#include "simplefin/bridge.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "http/status_text.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "log/redact.hpp"
#include "simplefin/setup_token.hpp"

namespace tavolen::simplefin {
namespace {

constexpr std::string_view kTarget = "tavolen::simplefin";
constexpr std::string_view kTokenPage = "https://bridge.simplefin.org/simplefin/create";
// The protocol: a refused claim means someone has claimed the token already,
// so the account data may be in other hands unless that was the user.
constexpr std::string_view kTokenRejected =
    "SimpleFIN: setup token rejected (403). The token may have already been claimed or expired. If you did not "
    "claim it yourself, the token may have been compromised: disable it at your SimpleFIN bridge before you "
    "generate a new one. Generate a new token at ";

AppError internal(std::string text) { return AppError::internal(std::move(text)); }

// The reply status, also when the body could not be read; none when no status arrived.
std::optional<std::uint16_t> status_of(const Result<http::Response, http::HttpError>& reply) {
    if (reply) return reply->status;
    if (reply.error().kind == http::HttpError::Kind::Body) return reply.error().status;
    return std::nullopt;
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// What the protocol gives back: an https address with the credentials of the
// account data in its userinfo (plain http only to a loopback host, the fake
// bridges of the tests, as for the claim URL). A captive portal or a proxy
// answers the claim with a page of its own; stored, it would stand in for the
// access URL for good and the token would never be claimed again.
bool is_access_url(std::string_view text) {
    auto url = http::Url::parse(text);
    if (!url || url->host().empty()) return false;
    const bool https = url->scheme() == "https";
    const bool loopback_http = url->scheme() == "http" && url->host_is_loopback();
    const bool credentials = url->user() && !url->user()->empty() && url->password();
    return (https || loopback_http) && credentials;
}

std::string claim_url_for_log(std::string_view claim_url) {
    // The path holds the one-time token.
    auto url = http::Url::parse(claim_url);
    return url ? url->scheme_and_host() : std::string("<invalid URL>");
}

}  // namespace

std::string accounts_url(std::string_view access_url) {
    while (!access_url.empty() && access_url.back() == '/') access_url.remove_suffix(1);
    return std::string(access_url) + "/accounts";
}

AppResult<std::string> claim_access_url(const http::HttpClient& http, std::string_view setup_token) {
    auto claim_url = claim_url_from_token(setup_token);
    if (!claim_url) return fail(internal(claim_url.error()));
    log::info(kTarget, "Claiming SimpleFIN access URL (one-time)", {{"claim_url", claim_url_for_log(*claim_url)}});

    // Never resent: a second claim of the one-time URL is refused, and the
    // access URL of the first would be lost with its reply.
    http::RequestOptions once;
    once.fresh_connection = true;
    auto reply = http.post_empty(*claim_url, once);
    const auto status = status_of(reply);
    if (!status) return fail(internal("SimpleFIN claim request failed: " + reply.error().message));
    if (*status == 403)
        return fail(internal(std::string(kTokenRejected) + std::string(kTokenPage)));
    if (!is_success(*status)) return fail(internal("SimpleFIN claim failed with status " + http::status_text(*status)));
    if (!reply) return fail(internal("SimpleFIN: failed to read claim response: " + reply.error().message));

    std::string access(trim(utf8_lossy(reply->body)));
    if (access.empty()) return fail(internal("SimpleFIN: claim returned empty access URL"));
    if (!is_access_url(access)) return fail(internal("SimpleFIN: the claim did not return an access URL"));
    return access;
}

AppResult<SimplefinAccountSet> fetch_accounts(const http::HttpClient& http, std::string_view access_url) {
    const std::string url = accounts_url(access_url);
    log::info(kTarget, "Fetching SimpleFIN accounts", {{"url", log::redact_url(url)}});

    auto reply = http.get(url);
    const auto status = status_of(reply);
    if (!status) return fail(internal("SimpleFIN accounts request failed: " + reply.error().message));
    if (*status == 403) return fail(internal("SimpleFIN: access denied (403). The user may have revoked access."));
    if (!is_success(*status))
        return fail(internal("SimpleFIN /accounts failed with status " + http::status_text(*status)));
    if (!reply) return fail(internal("SimpleFIN: failed to parse accounts response: " + reply.error().message));

    auto set = read_account_set(reply->body);
    if (!set) return fail(internal("SimpleFIN: failed to parse accounts response: " + set.error()));
    return std::move(set).value();
}

}  // namespace tavolen::simplefin
