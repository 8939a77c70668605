#pragma once
// The driver's {"query": ...} requests: what the tests may look at that no
// command of the pages shows.
//
//   ui           -> {"tooltip":..., "main":{"visible","focused"}|null, "popover":{...}|null}
//   session      -> {"unlocked":bool, "plaid_client":null|{"base_url":...}, "simplefin_client":bool}
//   plugins, commands, opened_urls -> lists of names or URLs

#include <string>

#include "platform/headless/headless_services.hpp"
#include "error/result.hpp"
#include "lib/json.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::driver {

// The answer's value, or the error text (an unknown query names the known ones).
tavolen::Result<Json, std::string> answer_query(App& app, const platform::HeadlessStandIns& stand_ins, const Json& what);

}  // namespace tavolen_lib::driver
