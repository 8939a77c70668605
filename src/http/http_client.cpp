#include "http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "common/mutex.hpp"
#include "http/global_init.hpp"
#include "http/url.hpp"

namespace tavolen::http {

namespace {
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
}  // namespace

// What all copies of one client share. The share handle holds only what
// libcurl can share between threads (DNS, TLS sessions); libcurl calls
// lock/unlock around every use of it, on whatever thread runs the transfer.
// Connections live in the transfer handles: each handle, with the
// connections it keeps alive, serves one request at a time.
struct HttpClient::Shared {
    // Without its locks the share would be used by several threads at once:
    // a share that refuses one is not used, and every request fails.
    explicit Shared(Transport t) : transport(std::move(t)), handle(curl_share_init()) {
        if (handle == nullptr) return;
        const bool shared = curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
                            curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
                            curl_share_setopt(handle, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                            curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                            curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (shared) return;
        curl_share_cleanup(handle);
        handle = nullptr;
    }
    ~Shared() {
        // Every transfer has ended: a handle is out of `idle` only inside send().
        idle.clear();
        if (handle != nullptr) curl_share_cleanup(handle);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->mu_for(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->mu_for(data).unlock(); }

    std::mutex& mu_for(curl_lock_data data) {
        auto index = static_cast<std::size_t>(data);
        return mu[index < mu.size() ? index : 0];
    }

    // A handle of its own for one transfer: an idle one with its live
    // connections, or a new one.
    EasyPtr take() {
        {
            MutexLock lock(idle_mu);
            if (!idle.empty()) {
                EasyPtr h = std::move(idle.back());
                idle.pop_back();
                return h;
            }
        }
        return EasyPtr(curl_easy_init());
    }
    // The request's options go, pointers into its buffers among them; the
    // handle's live connections stay.
    void give_back(EasyPtr h) {
        curl_easy_reset(h.get());
        MutexLock lock(idle_mu);
        if (idle.size() < kMaxIdle) idle.push_back(std::move(h));
    }

    static constexpr std::size_t kMaxIdle = 8;
    const Transport transport;
    CURLSH* handle;  // null when it could not be set up
    // One mutex per kind of cached data; each guards that part of `handle`.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mu;
    Mutex idle_mu;
    std::vector<EasyPtr> idle GUARDED_BY(idle_mu);
};

namespace {

struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Sets a request's options on its handle and keeps the first that libcurl
// refuses: a request is never sent without one of them, be it its https-only
// rule, its certificate checks or a time-out.
class Options {
public:
    explicit Options(CURL* h) : h_(h) {}

    template <typename Value>
    void operator()(CURLoption option, Value value) {
        const CURLcode rc = curl_easy_setopt(h_, option, value);
        if (rc != CURLE_OK && !refusal_) refusal_ = refusal(option, rc);
    }
    const std::optional<HttpError>& refusal() const { return refusal_; }

private:
    static HttpError refusal(CURLoption option, CURLcode rc) {
        const curl_easyoption* known = curl_easy_option_by_id(option);
        const std::string name = known != nullptr ? std::string("CURLOPT_") + known->name
                                                  : "option " + std::to_string(static_cast<int>(option));
        return {HttpError::Kind::Transport,
                "request not sent: libcurl refused " + name + " (" + curl_easy_strerror(rc) + ")", 0};
    }

    CURL* h_;
    std::optional<HttpError> refusal_;
};

struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->too_large = true;
        return 0;  // makes libcurl abort the transfer
    }
    sink->body.append(data, n);
    return n;
}

HttpError refused(std::string message) { return {HttpError::Kind::Refused, std::move(message), 0}; }

Result<Url, HttpError> check_url(std::string_view text, const Transport& transport) {
    auto parsed = Url::parse(text);
    if (!parsed) return fail(refused(parsed.error()));
    Url url = std::move(parsed).value();
    if ((url.scheme() == "https" || url.scheme() == "http") && url.host().empty())
        return fail(refused("invalid URL: no host"));
    if (url.scheme() == "https") return url;
    if (url.scheme() == "http" && transport.allow_loopback_http && url.host_is_loopback()) return url;
    if (url.scheme() == "http" && transport.allow_loopback_http)
        return fail(refused("plain http is only allowed to a loopback host"));
    return fail(refused("URL scheme '" + url.scheme() + "' is not allowed: only https is"));
}

// "120 s", or "1500 ms" for a bound that is not whole seconds (only tests set one).
std::string duration_text(std::chrono::milliseconds bound) {
    if (bound.count() % 1000 == 0) return std::to_string(bound.count() / 1000) + " s";
    return std::to_string(bound.count()) + " ms";
}

// libcurl reports every one of its time-outs with the same code; the whole
// request's bound is the one whose time has run out.
bool hit_total_timeout(CURL* h, CURLcode rc, std::chrono::milliseconds bound) {
    if (rc != CURLE_OPERATION_TIMEDOUT) return false;
    curl_off_t elapsed_us = 0;
    if (curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &elapsed_us) != CURLE_OK) return false;
    // libcurl and this clock start a moment apart; the other time-outs are far from it.
    return elapsed_us / 1000 >= bound.count() - bound.count() / 100;
}

std::string describe(CURLcode rc, const char* detail) {
    std::string text = curl_easy_strerror(rc);
    if (detail[0] != '\0' && text != detail) text += std::string(": ") + detail;
    return text;
}

}  // namespace

HttpClient::HttpClient() : HttpClient(Transport{}) {}

HttpClient::HttpClient(Transport transport) : shared_(std::make_shared<Shared>(std::move(transport))) {}

HttpClient HttpClient::for_tests(Transport transport) { return HttpClient(std::move(transport)); }

Result<Response, HttpError> HttpClient::post_json(std::string_view url, std::string_view body,
                                                  const RequestOptions& options) const {
    return send(Method::PostJson, url, body, options);
}

Result<Response, HttpError> HttpClient::post_empty(std::string_view url, const RequestOptions& options) const {
    return send(Method::PostEmpty, url, {}, options);
}

Result<Response, HttpError> HttpClient::get(std::string_view url, const RequestOptions& options) const {
    return send(Method::Get, url, {}, options);
}

Result<Response, HttpError> HttpClient::send(Method method, std::string_view url_text, std::string_view body,
                                             const RequestOptions& options) const {
    const Transport& t = shared_->transport;
    Url url = TRY(check_url(url_text, t));
    if (const auto& ready = library_ready(); !ready)
        return fail(HttpError{HttpError::Kind::Transport, ready.error(), 0});
    if (shared_->handle == nullptr)
        return fail(HttpError{HttpError::Kind::Transport, "libcurl could not set up its shared caches", 0});

    EasyPtr easy = shared_->take();
    if (!easy) return fail(HttpError{HttpError::Kind::Transport, "out of memory", 0});
    CURL* h = easy.get();
    std::array<char, CURL_ERROR_SIZE> detail{};
    BodySink sink;
    sink.limit = options.max_body_bytes != 0 ? std::min(options.max_body_bytes, t.max_body_bytes) : t.max_body_bytes;

    // Both are 64-bit on this platform; a plain long is what libcurl reads.
    const long connect_ms = t.connect_timeout.count();
    const long low_speed_s = t.low_speed_time.count();
    const long total_ms = t.total_timeout.count();

    Options set(h);
    set(CURLOPT_ERRORBUFFER, detail.data());
    set(CURLOPT_SHARE, shared_->handle);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, url.without_userinfo().c_str());
    set(CURLOPT_PROTOCOLS_STR, t.allow_loopback_http ? "http,https" : "https");
    if (options.max_redirects > 0) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, options.max_redirects);
        set(CURLOPT_REDIR_PROTOCOLS_STR, t.allow_loopback_http ? "http,https" : "https");
    } else {
        set(CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (options.fresh_connection) {
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
    }
    if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, low_speed_s);
    set(CURLOPT_TIMEOUT_MS, total_ms);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    set(CURLOPT_WRITEFUNCTION, &write_body);
    set(CURLOPT_WRITEDATA, &sink);
    if (!t.ca_pem.empty()) {
        curl_blob blob{const_cast<char*>(t.ca_pem.data()), t.ca_pem.size(), CURL_BLOB_NOCOPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
        set(CURLOPT_PROXY, "");  // the fakes are local; a proxy from the environment must not interfere
    }
    if (url.has_userinfo()) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, url.user().value_or("").c_str());
        set(CURLOPT_PASSWORD, url.password().value_or("").c_str());
    }

    // "Expect:" stops the 100-continue round trip libcurl adds for larger bodies.
    curl_slist* raw_headers = curl_slist_append(nullptr, "Expect:");
    switch (method) {
    case Method::Get: set(CURLOPT_HTTPGET, 1L); break;
    case Method::PostJson:
        raw_headers = curl_slist_append(raw_headers, "Content-Type: application/json");
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, body.data());
        break;
    case Method::PostEmpty:
        // libcurl would otherwise announce a form body.
        raw_headers = curl_slist_append(raw_headers, "Content-Type:");
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        set(CURLOPT_POSTFIELDS, "");
        break;
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(raw_headers);
    set(CURLOPT_HTTPHEADER, headers.get());
    if (set.refusal()) {
        shared_->give_back(std::move(easy));
        return fail(*set.refusal());
    }

    const CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    const bool timed_out = hit_total_timeout(h, rc, t.total_timeout);
    shared_->give_back(std::move(easy));
    const auto status = (code >= 100 && code <= 999) ? static_cast<std::uint16_t>(code) : std::uint16_t{0};

    if (rc == CURLE_OK) {
        if (status == 0) return fail(HttpError{HttpError::Kind::Transport, "no reply status received", 0});
        return Response{status, std::move(sink.body)};
    }
    if (timed_out)
        return fail(
            HttpError{HttpError::Kind::Transport, "request timed out after " + duration_text(t.total_timeout), 0});
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return fail(HttpError{HttpError::Kind::Body, "response body exceeds " + std::to_string(sink.limit) + " bytes",
                              status, true});
    // A stall counts as a network failure whenever it happens.
    if (status != 0 && rc != CURLE_OPERATION_TIMEDOUT)
        return fail(HttpError{HttpError::Kind::Body,
                              "error reading response body: " + describe(rc, detail.data()), status});
    return fail(HttpError{HttpError::Kind::Transport, describe(rc, detail.data()), 0});
}

}  // namespace tavolen::http
