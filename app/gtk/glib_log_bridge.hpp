#pragma once

namespace tavolen_lib::gtk {

// Routes GLib's, GTK's and WebKit's own log records into the program's
// logger, with their log domain as target, filtered like every other event.
void route_glib_logs();

}  // namespace tavolen_lib::gtk
