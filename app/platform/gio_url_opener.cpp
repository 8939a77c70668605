/*
 * Implements GioUrlOpener by passing each URL straight to opener::open_url.
 */
#include "platform/opener/url_opener.hpp"
#include "platform/url_opener.hpp"

namespace tavolen_lib::platform {

tavolen::Result<void, std::string> GioUrlOpener::open_url(std::string_view url) { return opener::open_url(url); }

}  // namespace tavolen_lib::platform
