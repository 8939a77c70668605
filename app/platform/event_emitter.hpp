#pragma once
// Events to the pages: one name and one JSON payload, delivered to every
// window. The payload travels as data and is never spliced into script text.

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/json.hpp"

namespace tavolen_lib::platform {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;
    // Safe to call from any thread; delivery to the windows happens on the
    // main thread. Fails only when the event cannot be queued.
    virtual tavolen::Result<void, std::string> emit(std::string_view event, const Json& payload) = 0;
};

}  // namespace tavolen_lib::platform
