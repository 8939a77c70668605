/*
 * Parses the update manifest JSON into an UpdateOffer without throwing. Malformed JSON, a
 * non-object root, a missing or unparsable version, or a missing url or signature each become an
 * error string. The version, notes and pub_date always come from the top level. url and signature
 * come from the platforms entry for kPlatformKey when a platforms object exists, and from the top
 * level otherwise.
 */
#include "platform/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace tavolen_lib::updater {
namespace {

// Missing keys and non-string values both give nullopt, so a numeric "notes" is dropped rather
// than rejected.
std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

tavolen::Result<UpdateOffer, std::string> parse_manifest(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
        return tavolen::fail(std::string("invalid update manifest: not a JSON object"));
    }
    auto version_text = text_field(json, "version");
    if (!version_text) return tavolen::fail(std::string("invalid update manifest: no version"));
    auto version = Version::parse(*version_text);
    if (!version) return tavolen::fail("invalid update manifest: bad version '" + *version_text + "'");

    const nlohmann::json* source = &json;
    // A "platforms" value that is not an object is ignored and the top level is used. An object
    // without this platform's entry is an error, with no fallback to the top-level url.
    if (auto platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
        auto entry = platforms->find(kPlatformKey);
        if (entry == platforms->end() || !entry->is_object()) {
            return tavolen::fail("invalid update manifest: no package for " + std::string(kPlatformKey));
        }
        source = &*entry;
    }
    auto url = text_field(*source, "url");
    auto signature = text_field(*source, "signature");
    if (!url || !signature) return tavolen::fail(std::string("invalid update manifest: no url or signature"));
    return UpdateOffer{*version, *url, *signature, text_field(json, "notes"), text_field(json, "pub_date")};
}

}  // namespace tavolen_lib::updater
