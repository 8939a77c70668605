#pragma once
// The driver's {"query": ...} requests: what the tests may look at that no
// command of the pages shows.
//
//   ui           -> {"tooltip":..., "main":{"visible","focused"}|null, "popover":{...}|null}
//   session      -> {"unlocked":bool, "plaid_client":null|{"base_url":...}, "simplefin_client":bool}
//   commands     -> [{"name":..., "keys":[...]}, ...] every command, its argument keys in parameter order
//   plugins, opened_urls -> lists of names or URLs
//   idle         -> answered (by the driver) once no task, detached or not, runs
//
// And the {"state_fault": ...} requests, which put the session into states
// that the pages cannot reach on their own:
//   poison_mutex -> the state mutex poisoned, as by a holder that failed
//   drop_pool    -> unlocked but without a pool, as in the middle of a wipe

#include <string>

#include "error/result.hpp"
#include "headless/headless_services.hpp"
#include "platform/json.hpp"

namespace tavolen_lib {
class App;
}

namespace tavolen_lib::driver {

// The answer's value, or the error text (an unknown query names the known ones).
tavolen::Result<Json, std::string> answer_query(App& app, const platform::HeadlessStandIns& stand_ins,
                                                const Json& what);

tavolen::Result<void, std::string> apply_state_fault(App& app, const Json& fault);

}  // namespace tavolen_lib::driver
