#pragma once
// libcurl, opened on first use instead of linked. Linking it loads its whole
// dependency tree (GnuTLS through librtmp and libldap, Kerberos, libssh2)
// into every start of the program, and GnuTLS sets itself up from a library
// constructor: about 3 MiB and a few milliseconds before main, for a library
// that a session needs only once it talks to a bank.

#include <curl/curl.h>

#include <string>

#include "error/result.hpp"

namespace tavolen::http {

// The entry points this program calls: each `curl_<name>` of the library
// becomes the member `<name>`, of the type the headers declare.
// clang-format off
#define TAVOLEN_CURL_FUNCTIONS(X)                                                                    \
    X(global_sslset) X(global_init)                                                                  \
    X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_perform) X(easy_getinfo)        \
    X(easy_strerror)                                                                                 \
    X(share_init) X(share_setopt) X(share_cleanup)                                                   \
    X(slist_append) X(slist_free_all)                                                                \
    X(url) X(url_cleanup) X(url_set) X(url_get) X(url_strerror) X(free)
// clang-format on

struct CurlLibrary {
#define TAVOLEN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    TAVOLEN_CURL_FUNCTIONS(TAVOLEN_CURL_MEMBER)
#undef TAVOLEN_CURL_MEMBER
};

// The library, opened and set up (OpenSSL back end, global init) by the
// first call in the process, from any thread; or why it could not be.
// Every later call gives the same answer.
Result<const CurlLibrary*, std::string> curl_library();

}  // namespace tavolen::http
