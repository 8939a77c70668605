#pragma once
// The update manifest served at /update.json:
//
//   {"version": "0.3.0", "notes": "...", "pub_date": "2026-01-05T08:00:00Z",
//    "url": "https://.../tavolen", "signature": "<minisign .minisig, base64>"}
//
// Per-platform entries ("platforms": {"linux-x86_64": {"url", "signature"}})
// take precedence over the top-level url and signature.

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/updater/version.hpp"

namespace tavolen_lib::updater {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct UpdateOffer {
    Version version;
    std::string url;        // of the package: the new executable
    std::string signature;  // minisign signature of the package
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
};

tavolen::Result<UpdateOffer, std::string> parse_manifest(std::string_view body);

}  // namespace tavolen_lib::updater
