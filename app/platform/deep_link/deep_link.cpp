/*
 * Turns each URL handed to the application into one Action, and then into at most one page event
 * or one log line. interpret enforces the size cap, splits the URL with GLib, requires the tavolen
 * scheme and dispatches on the host. The link-complete query is decoded by parse_form into a map.
 * handle_opened_url logs a redacted URL and may turn a plain link completion into an update
 * completion through pending_update. It then emits the JSON payload or logs why the URL was
 * ignored.
 */
#include "platform/deep_link/deep_link.hpp"

#include <glib.h>

#include <cstdio>
#include <map>

#include "log/log.hpp"
#include "log/redact.hpp"
#include "platform/deep_link/form_decode.hpp"
#include "platform/glib_owned.hpp"

namespace tavolen_lib::deep_link {
namespace {

constexpr std::string_view kTarget = "tavolen_lib";

struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;
    std::string query;
};

// Splits a URL into the parts the scheme's handler looks at. The query stays
// encoded: the form decoding below is its own, lenient about bad escapes.
std::optional<UrlParts> split_url(std::string_view url) {
    std::string text(url);
    // c_str() would cut the URL at a NUL and parse only its prefix, so such a URL is refused as
    // malformed instead.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    glib::String scheme;
    glib::String host;
    glib::String query;
    // ENCODED keeps escapes in every part, so a host written %73ync does not equal "sync".
    auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS | G_URI_FLAGS_PARSE_RELAXED);
    gboolean ok = g_uri_split(text.c_str(), flags, glib::out(scheme), nullptr, glib::out(host), nullptr, nullptr,
                              glib::out(query), nullptr, nullptr);
    // A reference without a scheme, such as //sync, is refused here.
    if (!ok || scheme == nullptr) return std::nullopt;
    return UrlParts{scheme.get(), host && *host ? std::optional<std::string>(host.get()) : std::nullopt,
                    query ? query.get() : ""};
}

Action interpret_link_complete(std::string_view query) {
    // Later occurrences of a key replace earlier ones.
    std::map<std::string, std::string, std::less<>> values;
    for (auto& [name, value] : parse_form(query)) values.insert_or_assign(std::move(name), std::move(value));
    auto get = [&](std::string_view key) -> std::optional<std::string> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };

    if (get("mode") == "update") {
        // For example ?mode=update&item_id=a&item_id=b gives UpdateComplete with b. An empty
        // item_id= counts as present and yields an empty id. Comparing the absent optional with
        // "update" is false, so any other mode takes the new-link branch.
        auto item_id = get("item_id");
        if (!item_id) return Ignored{Ignored::Why::MissingItemId};
        return UpdateComplete{std::move(*item_id)};
    }
    auto public_token = get("public_token");
    if (!public_token) return Ignored{Ignored::Why::MissingPublicToken};
    // Only the public token is required; missing institution fields stay empty and become null in
    // the payload.
    return LinkComplete{get("institution_id"), get("institution_name"), std::move(*public_token)};
}

// A failed emit is only logged; the caller is not told and nothing is retried.
void emit_or_warn(const EmitFn& emit, std::string_view event, const nlohmann::ordered_json& payload) {
    auto sent = emit(event, payload);
    if (!sent) {
        tavolen::log::warn(kTarget, "Failed to emit " + std::string(event) + " event: " + sent.error());
    }
}

}  // namespace

Action interpret(std::string_view url) {
    // Checked before any copy or parse, so an oversized URL is never split.
    if (url.size() > kMaxUrlBytes) return Ignored{Ignored::Why::TooLong};
    auto parts = split_url(url);
    if (!parts) return Ignored{Ignored::Why::MalformedUrl};
    if (parts->scheme != kScheme) return Ignored{Ignored::Why::OtherScheme};
    if (parts->host == "sync") return SyncRequested{};
    if (parts->host == "link-complete") return interpret_link_complete(parts->query);
    return Ignored{Ignored::Why::UnknownHost};
}

nlohmann::ordered_json to_payload(const LinkComplete& link) {
    // ordered_json keeps insertion order, so the keys are inserted alphabetically. Absent
    // institution fields are written as null rather than left out.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["institution_id"] = link.institution_id ? nlohmann::ordered_json(*link.institution_id) : nullptr;
    payload["institution_name"] = link.institution_name ? nlohmann::ordered_json(*link.institution_name) : nullptr;
    payload["public_token"] = link.public_token;
    return payload;
}

nlohmann::ordered_json to_payload(const UpdateComplete& update) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["item_id"] = update.item_id;
    return payload;
}

std::string describe_optional(const std::optional<std::string>& value) {
    if (!value) return "None";
    std::string out = "Some(\"";
    for (char ch : *value) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\")";
    return out;
}

void handle_opened_url(std::string_view url, const EmitFn& emit, const PendingUpdateFn& pending_update) {
    using tavolen::log::info;
    using tavolen::log::warn;
    // Checked here as well, so that the warning states the size and no redacted copy of a huge URL
    // is built.
    if (url.size() > kMaxUrlBytes) {
        warn(kTarget, "RunEvent::Opened: URL too long, ignoring: " + std::to_string(url.size()) + " bytes (limit " +
                          std::to_string(kMaxUrlBytes) + ")");
        return;
    }
    // The query may carry the public token and the userinfo anything: neither is logged.
    const std::string shown = tavolen::log::redact_url(url);
    info(kTarget, "RunEvent::Opened received URL: " + shown);

    Action action = interpret(url);
    // A link-complete URL without a public token still counts, so it can finish a pending update.
    // It stays ignored only when pending_update is unset or returns nothing. URLs with mode=update
    // never reach pending_update.
    const bool plain_link_complete =
        std::holds_alternative<LinkComplete>(action) ||
        (std::holds_alternative<Ignored>(action) && std::get<Ignored>(action).why == Ignored::Why::MissingPublicToken);
    if (plain_link_complete && pending_update) {
        // Its public token, if any, belongs to the update flow and is not exchanged.
        if (auto item_id = pending_update()) action = UpdateComplete{std::move(*item_id)};
    }
    if (auto* link = std::get_if<LinkComplete>(&action)) {
        info(kTarget, "Emitting plaid-link-complete event (institution_id=" + describe_optional(link->institution_id) +
                          ", institution_name=" + describe_optional(link->institution_name) + ")");
        emit_or_warn(emit, kLinkCompleteEvent, to_payload(*link));
    } else if (auto* update = std::get_if<UpdateComplete>(&action)) {
        info(kTarget, "Emitting plaid-update-complete event", {{"item_id", update->item_id}});
        emit_or_warn(emit, kUpdateCompleteEvent, to_payload(*update));
    } else if (std::holds_alternative<SyncRequested>(action)) {
        // A sync request sends no event from here.
        info(kTarget, "tavolen://sync received \u2014 app open will trigger unlock/sync flow");
    } else {
        switch (std::get<Ignored>(action).why) {
            case Ignored::Why::TooLong:  // refused above, before anything read it
            case Ignored::Why::MalformedUrl:
                warn(kTarget, "RunEvent::Opened: malformed URL, ignoring: " + shown);
                break;
            case Ignored::Why::OtherScheme:
                warn(kTarget, "RunEvent::Opened: unexpected URL scheme, ignoring: " + shown);
                break;
            case Ignored::Why::UnknownHost:
                warn(kTarget, "RunEvent::Opened: unrecognized tavolen host, ignoring: " + shown);
                break;
            case Ignored::Why::MissingItemId:
                warn(kTarget, "tavolen://link-complete?mode=update missing item_id: " + shown);
                break;
            case Ignored::Why::MissingPublicToken:
                warn(kTarget, "tavolen://link-complete URL missing public_token: " + shown);
                break;
        }
    }
}

// Each URL is handled completely, including its emit, before the next; an ignored or failed one
// does not stop the rest.
void handle_opened_urls(std::span<const std::string> urls, const EmitFn& emit, const PendingUpdateFn& pending_update) {
    for (const auto& url : urls) handle_opened_url(url, emit, pending_update);
}

}  // namespace tavolen_lib::deep_link
