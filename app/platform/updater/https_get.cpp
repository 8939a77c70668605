#include "platform/updater/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "http/global_init.hpp"
#include "log/redact.hpp"

namespace tavolen_lib::updater {
namespace {

struct Download {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    std::size_t bytes = size * count;
    if (download->body.size() + bytes > download->max_bytes) {
        download->too_large = true;
        return 0;  // aborts the transfer
    }
    download->body.append(data, bytes);
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

tavolen::Result<std::string, std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
    if (url.rfind("https://", 0) != 0) {
        return tavolen::fail("refusing to download over an insecure connection: " + tavolen::log::redact_url(url));
    }
    tavolen::http::global_init();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return tavolen::fail(std::string("failed to start a download"));

    Download download;
    download.max_bytes = options.max_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled server must not hold the updater forever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Tavolen updater");
    curl_blob ca{const_cast<char*>(options.ca_pem.data()), options.ca_pem.size(), CURL_BLOB_COPY};
    if (!options.ca_pem.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);

    CURLcode code = curl_easy_perform(h);
    const std::string shown = tavolen::log::redact_url(url);
    if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return tavolen::fail("download of " + shown + " is larger than " + std::to_string(options.max_bytes) + " bytes");
    }
    if (code != CURLE_OK) {
        std::string why = error_text[0] ? error_text : curl_easy_strerror(code);
        return tavolen::fail("failed to download " + shown + ": " + why);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        return tavolen::fail("failed to download " + shown + ": HTTP " + std::to_string(status));
    }
    return std::move(download.body);
}

}  // namespace tavolen_lib::updater
