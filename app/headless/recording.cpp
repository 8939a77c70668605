/*
 * Records emitted events and accepted URLs in mutex-guarded lists, which the accessors return as
 * copies.
 */
#include "headless/recording.hpp"

#include "log/redact.hpp"
#include "platform/opener/url_opener.hpp"

namespace tavolen_lib::platform {

tavolen::Result<void, std::string> RecordingEmitter::emit(std::string_view event, const Json& payload) {
    {
        tavolen::MutexLock lock(mu_);
        events_.emplace_back(std::string(event), payload);
    }
    // The sink is called after the lock is released, so it runs without holding mu_.
    if (sink_) sink_(std::string(event), payload);
    return {};
}

std::vector<std::pair<std::string, Json>> RecordingEmitter::events() const {
    tavolen::MutexLock lock(mu_);
    return events_;
}

tavolen::Result<void, std::string> RecordingOpener::open_url(std::string_view url) {
    // Same refusal as the real opener, without starting anything.
    if (!opener::in_scope(url))
        return tavolen::fail("Not allowed to open url: " + tavolen::log::redact_url(url) +
                             " (only http, https, mailto and tel links can be opened)");
    // Only URLs that pass the scope check are recorded; a refused one appears only, redacted, in
    // the error text.
    tavolen::MutexLock lock(mu_);
    opened_.emplace_back(url);
    return {};
}

std::vector<std::string> RecordingOpener::opened() const {
    tavolen::MutexLock lock(mu_);
    return opened_;
}

}  // namespace tavolen_lib::platform
