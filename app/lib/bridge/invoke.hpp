#pragma once
// One invocation from a page: the checks of who may invoke what, then the
// command table. The web view's bridge and the test driver both come here.

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "lib/bridge/bridge_message.hpp"
#include "lib/bridge/responder.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {

class App;

struct InvokeOrigin {
    std::string window_label;
    bool app_page = false;  // the top frame shows the application's own pages
};

// Main thread only. Answers every invocation exactly once through `responder`.
void invoke(App& app, const InvokeOrigin& origin, std::string_view command, const Json& args, Responder responder);

}  // namespace tavolen_lib
