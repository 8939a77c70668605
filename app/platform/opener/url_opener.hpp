#pragma once
// Opens web, mail and telephone links in the desktop's default application.
// Only these four kinds of URL may leave the app this way: a page must not be
// able to start local files or other programs' URL handlers.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen_lib::opener {

// True for http://, https://, mailto: and tel: URLs that parse and carry no
// control characters or spaces.
bool in_scope(std::string_view url);

// Hands an in-scope URL to the desktop's default handler for its scheme.
// Refused URLs fail with "Not allowed to open url: ..." and nothing starts.
tavolen::Result<void, std::string> open_url(std::string_view url);

}  // namespace tavolen_lib::opener
