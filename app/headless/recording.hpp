#pragma once
// Stand-ins that record what the application asked of them: emitted events
// (also passed to a sink, the driver's output) and opened URLs (within the
// opener's scope, refused like the real opener otherwise).

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.hpp"
#include "platform/event_emitter.hpp"
#include "platform/url_opener.hpp"

namespace tavolen_lib::platform {

class RecordingEmitter final : public EventEmitter {
public:
    using Sink = std::function<void(const std::string& event, const Json& payload)>;
    explicit RecordingEmitter(Sink sink = {}) : sink_(std::move(sink)) {}

    tavolen::Result<void, std::string> emit(std::string_view event, const Json& payload) override;
    std::vector<std::pair<std::string, Json>> events() const;

private:
    Sink sink_;
    mutable tavolen::Mutex mu_;
    std::vector<std::pair<std::string, Json>> events_ GUARDED_BY(mu_);
};

class RecordingOpener final : public UrlOpener {
public:
    tavolen::Result<void, std::string> open_url(std::string_view url) override;
    std::vector<std::string> opened() const;

private:
    mutable tavolen::Mutex mu_;
    std::vector<std::string> opened_ GUARDED_BY(mu_);
};

}  // namespace tavolen_lib::platform
