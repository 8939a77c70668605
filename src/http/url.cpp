/*
 * Parses a URL with libcurl's own URL handle and keeps what the client checks: scheme, host, the
 * percent-decoded user and password, and the whole URL rebuilt after its userinfo is cleared. A
 * parse either fails with a message that never repeats the input, or gives a Url whose scheme and
 * stripped URL are both non-empty. host_is_loopback then reads only the stored host.
 */
#include "http/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace tavolen::http {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

// Gives nullopt both when the part is absent and on any other libcurl error, so a URL without a
// user and a failed read look the same; the libcurl-allocated copy is freed once it is copied into
// the std::string.
std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned int flags) {
    char* raw = nullptr;
    if (curl_url_get(h, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

}  // namespace

Result<Url, std::string> Url::parse(std::string_view text) {
    // libcurl takes C strings: an embedded NUL would silently cut the URL short.
    if (text.find('\0') != std::string_view::npos) return fail(std::string("invalid URL: embedded NUL byte"));
    UrlHandle h(curl_url());
    if (!h) return fail(std::string("invalid URL: out of memory"));
    std::string owned(text);
    // CURLU_NON_SUPPORT_SCHEME lets schemes this libcurl cannot fetch still parse, so check_url
    // can refuse them with its own message.
    if (auto rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
        return fail("invalid URL: " + std::string(curl_url_strerror(rc)));

    Url url;
    url.scheme_ = get_part(h.get(), CURLUPART_SCHEME, 0).value_or("");
    url.host_ = get_part(h.get(), CURLUPART_HOST, 0).value_or("");
    if (url.scheme_.empty()) return fail(std::string("invalid URL: no scheme"));
    url.user_ = get_part(h.get(), CURLUPART_USER, CURLU_URLDECODE);
    url.password_ = get_part(h.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    // Clearing both parts before reading CURLUPART_URL is what keeps the credentials out of the
    // text later set as CURLOPT_URL.
    curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
    url.without_userinfo_ = get_part(h.get(), CURLUPART_URL, 0).value_or("");
    if (url.without_userinfo_.empty()) return fail(std::string("invalid URL"));
    return url;
}

bool Url::host_is_loopback() const {
    if (host_ == "localhost" || host_ == "[::1]") return true;
    // 127.0.0.0/8 in dotted form; curl has already normalised other spellings.
    return host_.rfind("127.", 0) == 0 &&
           std::all_of(host_.begin(), host_.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace tavolen::http
