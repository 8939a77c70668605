#include "http/global_init.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace tavolen::http {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without it no request can be made at all; a process that cannot set
        // up its TLS stack has nothing sensible to fall back to.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
    });
}

}  // namespace tavolen::http
