#pragma once
// What the pages may reach. The application's own commands are open to the
// pages of the windows "main" and "popover"; the operations of the framework
// and its plugins ("plugin:<plugin>|<operation>") only as far as the grant
// goes (the URL opener's own scope is platform/opener/url_opener.hpp).

#include <string>
#include <string_view>

namespace tavolen_lib::permissions {

// The windows whose pages may invoke anything at all.
bool window_may_invoke(std::string_view window_label);

bool is_plugin_operation(std::string_view command);
bool plugin_operation_granted(std::string_view command);
// The refusal of an operation outside the grant; it names the operation.
std::string not_allowed(std::string_view command, std::string_view window_label);

}  // namespace tavolen_lib::permissions
