/*
 * Builds the main window's fixed description from built-in constants; its route is empty and its
 * title is the product name.
 */
#include "lib/config/shell_config.hpp"

namespace tavolen_lib {

platform::WindowSpec main_window_spec() {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.route = "";
    spec.title = std::string(kProductName);
    spec.width = 1200;
    spec.height = 800;
    spec.visible = true;
    spec.focused = true;
    spec.decorations = true;
    spec.always_on_top = false;
    spec.resizable = true;
    return spec;
}

}  // namespace tavolen_lib
