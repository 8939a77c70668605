#pragma once
// libcurl's process-wide set-up: the OpenSSL back end, its global state (TLS,
// the DNS resolver) and the check that the library has every option the
// requests rely on. libcurl's set-up is not safe beside other threads, so each
// program calls global_init() from main, before any thread exists; later calls
// only repeat the first one's answer.

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace tavolen::http {

// Why no request can be made, when that is so: the program runs on without
// them (every request then fails with this text), so the caller logs it.
Result<void, std::string> global_init();

// global_init()'s answer; an error before it has run. Safe from any thread
// once global_init() has returned.
const Result<void, std::string>& library_ready();

// Whether a libcurl of this version (as LIBCURL_VERSION_NUM numbers it, and
// as it spells it) has every option the requests set.
Result<void, std::string> check_version(unsigned int number, std::string_view text);

}  // namespace tavolen::http
