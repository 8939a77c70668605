/*
 * Ties settings, the minisign key, manifest parsing, download and install into one updater. create
 * validates everything up front, so an Updater exists only with an https endpoint, a parsed key
 * and a parsed current version. check fetches and parses the manifest and returns an offer only
 * when its version is strictly newer. install re-checks replaceability and version, downloads the
 * package and verifies its signature over those exact bytes before replacing the executable.
 * download_and_install chains check and install.
 */
#include "platform/updater/updater.hpp"

#include "log/log.hpp"
#include "log/redact.hpp"
#include "platform/process/current_executable.hpp"
#include "platform/updater/executable_install.hpp"
#include "platform/updater/https_get.hpp"
#include "platform/updater/updater_settings.hpp"

namespace tavolen_lib::updater {
namespace {

constexpr std::string_view kTarget = "tavolen_lib::updater";
// The manifest download is capped at 1 MiB, while packages use max_package_bytes instead.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

bool is_https(std::string_view url) { return url.rfind("https://", 0) == 0; }

}  // namespace

tavolen::Result<Updater, std::string> Updater::create(UpdaterSettings settings) {
    if (!is_https(settings.endpoint)) {
        return tavolen::fail("the update endpoint must be an https address: " +
                             tavolen::log::redact_url(settings.endpoint));
    }
    if (settings.public_key.empty()) {
        return tavolen::fail(std::string("updates are not configured in this build: no update public key"));
    }
    // A malformed key fails creation, so check and install never run without a usable key.
    auto key = TRY(MinisignPublicKey::parse(settings.public_key));
    auto current = Version::parse(settings.current_version);
    if (!current) return tavolen::fail("invalid current version: " + settings.current_version);
    return Updater(std::move(settings), key, std::move(*current));
}

tavolen::Result<Updater, std::string> Updater::from_build_settings() {
    UpdaterSettings settings;
    settings.endpoint = build_settings::kEndpoint;
    settings.public_key = build_settings::kPublicKey;
    settings.current_version = build_settings::kCurrentVersion;
    // If the running executable cannot be located, creation fails before any setting is checked.
    settings.executable = TRY(process::current_executable());
    return create(std::move(settings));
}

tavolen::Result<std::optional<UpdateOffer>, std::string> Updater::check() const {
    // The braced list fills HttpsGetOptions in order: max_bytes, then ca_pem.
    auto body = TRY(https_get(settings_.endpoint, {kMaxManifestBytes, settings_.ca_pem}));
    auto offer = TRY(parse_manifest(body));
    // Equal and older versions both count as no offer. With current 1.2.0-rc.1, an offered 1.2.0
    // is newer; with current 1.2.0, an offered 1.2.0 is not.
    if (!(current_ < offer.version)) {
        tavolen::log::info(kTarget, "No newer version offered",
                           {{"current", current_.to_string()}, {"offered", offer.version.to_string()}});
        return std::optional<UpdateOffer>();
    }
    // This test runs only for newer offers, so an older offer with an http url is reported as none
    // rather than as an error.
    if (!is_https(offer.url)) {
        return tavolen::fail("refusing an update offered over an insecure connection: " +
                             tavolen::log::redact_url(offer.url));
    }
    tavolen::log::info(kTarget, "Update available", {{"version", offer.version.to_string()}});
    return std::optional<UpdateOffer>(std::move(offer));
}

tavolen::Result<void, std::string> Updater::install(const UpdateOffer& offer) const {
    // Asked first so that a package-managed copy downloads nothing.
    TRY(check_replaceable(settings_.executable));
    if (!(current_ < offer.version)) return tavolen::fail(std::string("no newer version to install"));
    auto package = TRY(https_get(offer.url, {settings_.max_package_bytes, settings_.ca_pem}));
    // Views the downloaded string's bytes without copying, so the bytes that are verified are the
    // very bytes that are written.
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(package.data()), package.size());
    // A verification failure is logged with its reason and returned unchanged, and nothing has
    // been written yet.
    if (auto verified = key_.verify(bytes, offer.signature); !verified) {
        tavolen::log::error(kTarget, "Update refused",
                            {{"version", offer.version.to_string()}, {"error", verified.error()}});
        return verified;
    }
    // replace_executable runs check_replaceable again just before writing.
    TRY(replace_executable(settings_.executable, bytes));
    tavolen::log::info(kTarget, "Update installed", {{"version", offer.version.to_string()}});
    return {};
}

tavolen::Result<UpdateOffer, std::string> Updater::download_and_install() const {
    auto offer = TRY(check());
    // A successful check that found no newer version becomes a failure here.
    if (!offer) return tavolen::fail(std::string("no update available"));
    TRY(install(*offer));
    return std::move(*offer);
}

}  // namespace tavolen_lib::updater
