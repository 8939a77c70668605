#include "http/global_init.hpp"

#include <curl/curl.h>

namespace tavolen::http {
namespace {

// CURLOPT_PROTOCOLS_STR and CURLOPT_REDIR_PROTOCOLS_STR, which hold every
// request and redirect to https, came last of the options the client sets.
constexpr unsigned int kOldestVersion = 0x075500;
constexpr std::string_view kOldestVersionText = "7.85.0";
static_assert(LIBCURL_VERSION_NUM >= kOldestVersion, "libcurl 7.85.0 or newer is needed");

struct State {
    bool initialised = false;
    Result<void, std::string> ready = fail(std::string("libcurl was not set up when the program started"));
};

// Written only by the first global_init(), while the process has one thread.
State& state() {
    static State shared;
    return shared;
}

Result<void, std::string> set_up() {
    // A back end chosen before this is fine: the call only fails then, and a
    // libcurl built for one back end has no other to choose.
    (void)curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return fail(std::string("libcurl could not set up its TLS and network support"));
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return check_version(info->version_num, info->version);
}

}  // namespace

Result<void, std::string> global_init() {
    State& s = state();
    if (!s.initialised) {
        s.ready = set_up();
        s.initialised = true;
    }
    return s.ready;
}

const Result<void, std::string>& library_ready() { return state().ready; }

Result<void, std::string> check_version(unsigned int number, std::string_view text) {
    if (number >= kOldestVersion) return {};
    return fail("libcurl " + std::string(text) + " is too old for this program's requests: " +
                std::string(kOldestVersionText) + " or newer is needed");
}

}  // namespace tavolen::http
