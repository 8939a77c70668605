#pragma once
// The signed self-updater: looks for a newer version at the release's update
// server and installs it only when its minisign signature verifies with the
// release signer's key over the very bytes that are installed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/version.hpp"

namespace tavolen_lib::updater {

struct UpdaterSettings {
    std::string endpoint;    // https://.../update.json
    std::string public_key;  // minisign public key (see MinisignPublicKey::parse)
    std::string current_version;
    std::filesystem::path executable;  // what an update replaces
    std::string ca_pem;                // tests only: trust this CA (PEM) instead of the system's
    std::size_t max_package_bytes = 512U * 1024U * 1024U;
};

class Updater {
public:
    static tavolen::Result<Updater, std::string> create(UpdaterSettings settings);
    // The endpoint and key this build was configured with, for this process's executable.
    static tavolen::Result<Updater, std::string> from_build_settings();

    // The offer of a version strictly newer than the running one, or none.
    tavolen::Result<std::optional<UpdateOffer>, std::string> check() const;

    // Checks again, downloads the offered package, verifies it and replaces
    // the executable. Fails, changing nothing, when there is no newer version.
    tavolen::Result<UpdateOffer, std::string> download_and_install() const;
    tavolen::Result<void, std::string> install(const UpdateOffer& offer) const;

    const Version& current_version() const { return current_; }

private:
    Updater(UpdaterSettings settings, MinisignPublicKey key, Version current)
        : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}

    UpdaterSettings settings_;
    MinisignPublicKey key_;
    Version current_;
};

}  // namespace tavolen_lib::updater
