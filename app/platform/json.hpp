#pragma once
// Every JSON value that crosses the bridge keeps its keys in insertion order,
// so records serialise in field order.

#include <nlohmann/json.hpp>

namespace tavolen_lib {

using Json = nlohmann::ordered_json;

}  // namespace tavolen_lib
