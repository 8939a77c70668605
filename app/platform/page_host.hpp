#pragma once
// What a window back end hands to the application: a page's bridge message
// to invoke, the run events of its windows, and the links that leave the
// app's pages. The back end knows nothing else of the application.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "platform/run_event.hpp"

namespace tavolen_lib::platform {

// The view a bridge message came from.
struct PageOrigin {
    std::string window_label;
    bool app_page = false;  // the top frame shows the application's own pages
};

class PageHost {
public:
    // The answer's JSON text, delivered exactly once and from any thread.
    using Reply = std::function<void(std::string)>;

    virtual ~PageHost() = default;

    // The windows whose pages get the bridge and the events at all.
    virtual bool window_may_invoke(std::string_view window_label) const = 0;
    // Main thread only. `message` is the text the page posted; none when it
    // posted anything but text.
    virtual void invoke(const PageOrigin& origin, std::optional<std::string> message, Reply reply) = 0;
    // Main thread only.
    virtual void handle_run_event(RunEvent& event) = 0;
    // A link that leaves the app's pages, already within the opener's scope.
    virtual tavolen::Result<void, std::string> open_url(std::string_view url) = 0;
};

}  // namespace tavolen_lib::platform
