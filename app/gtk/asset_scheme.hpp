#pragma once

#include <webkit2/webkit2.h>

namespace tavolen_lib::gtk {

// Serves the built-in pages under the app's scheme, registered secure.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace tavolen_lib::gtk
