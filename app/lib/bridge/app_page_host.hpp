#pragma once
// The application behind a window back end's pages: bridge messages go
// through the wire form and invoke(), run events to the App's handler, links
// to the App's URL opener.

#include "platform/page_host.hpp"

namespace tavolen_lib {

class App;

class AppPageHost final : public platform::PageHost {
public:
    explicit AppPageHost(App& app) : app_(app) {}

    bool window_may_invoke(std::string_view window_label) const override;
    void invoke(const platform::PageOrigin& origin, std::optional<std::string> message, Reply reply) override;
    void handle_run_event(RunEvent& event) override;
    tavolen::Result<void, std::string> open_url(std::string_view url) override;

private:
    App& app_;
};

}  // namespace tavolen_lib
