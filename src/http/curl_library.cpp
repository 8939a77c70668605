#include "http/curl_library.hpp"

#include <dlfcn.h>

namespace tavolen::http {
namespace {

// The soname the headers describe: the ABI this build was compiled against.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
    CurlLibrary api{};
    std::string error;  // empty once loaded
};

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string("the HTTP library ") + kSoname + " has no " + name;
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

bool resolve_all(void* handle, CurlLibrary& api, std::string& error) {
#define TAVOLEN_CURL_RESOLVE(name) \
    if (!resolve(handle, "curl_" #name, api.name, error)) return false;
    TAVOLEN_CURL_FUNCTIONS(TAVOLEN_CURL_RESOLVE)
#undef TAVOLEN_CURL_RESOLVE
    return true;
}

Loaded load() {
    Loaded loaded;
    // Never closed: its handles and global state live as long as the process.
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        loaded.error = std::string("the HTTP library could not be loaded: ") + (why != nullptr ? why : kSoname);
        return loaded;
    }
    if (!resolve_all(handle, loaded.api, loaded.error)) return loaded;
    // A back end chosen before this is fine: the call only fails then.
    (void)loaded.api.global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    if (loaded.api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        loaded.error = "the HTTP library could not set up its TLS and network support";
    return loaded;
}

}  // namespace

Result<const CurlLibrary*, std::string> curl_library() {
    static const Loaded loaded = load();  // thread-safe, once
    if (!loaded.error.empty()) return fail(loaded.error);
    return &loaded.api;
}

}  // namespace tavolen::http
