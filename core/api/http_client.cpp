#include "core/api/http_client.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>

#include "core/base/ascii.h"

namespace mervak {
namespace {

bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

// What one transfer collects while libcurl runs it.
struct Exchange {
    CURL* handle = nullptr;
    std::optional<std::uint64_t> success_limit;
    std::optional<std::uint64_t> limit;
    // The answer has a content encoding that libcurl undoes.
    bool encoded = false;
    bool head_done = false;
    HttpResponse response;

    // The longest body taken of an answer with this status.
    std::optional<std::uint64_t> limit_for(long status) const {
        return success_limit && is_success(status) ? success_limit : limit;
    }
};

// The value of a "Content-Encoding" header line, or nullopt for another line.
std::optional<std::string_view> content_encoding(std::string_view line) {
    constexpr std::string_view kName = "content-encoding:";
    if (line.size() < kName.size() || !ascii::equals_ignoring_case(line.substr(0, kName.size()), kName)) {
        return std::nullopt;
    }
    line.remove_prefix(kName.size());
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : line.substr(first, last - first + 1);
}

// Called once the final (non-1xx) head is in: an announced length over the
// limit stops the transfer before any of the body is read.
bool head_complete(Exchange& ex) {
    long status = 0;
    curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) {
        ex.encoded = false;
        return true;  // an interim answer; the real one follows
    }
    ex.head_done = true;
    ex.response.status = static_cast<std::uint16_t>(std::min(status, 65535L));
    const auto limit = ex.limit_for(status);
    // An encoded answer announces the length of its encoded bytes, which
    // says nothing about the length of the body they expand to.
    if (limit && !ex.encoded) {
        curl_off_t length = -1;
        curl_easy_getinfo(ex.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0 && static_cast<std::uint64_t>(length) > *limit) {
            ex.response.body_over_limit = true;
            return false;
        }
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (ex.head_done) {
        return n;  // trailers
    }
    // The blank line that ends a head.
    if (n >= 1 && n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
        return head_complete(ex) ? n : 0;
    }
    if (auto encoding = content_encoding(std::string_view(data, n))) {
        ex.encoded = !encoding->empty() && !ascii::equals_ignoring_case(*encoding, "identity");
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    const auto limit = ex.limit_for(ex.response.status);
    if (limit && ex.response.body.size() + n > *limit) {
        ex.response.body_over_limit = true;
        return 0;
    }
    ex.response.body.append(data, n);
    return n;
}

// Control characters (but tab) cannot be sent in a header value: a line break
// in a token would otherwise add header lines of the token's choosing.
bool is_sendable(const std::string& line) {
    return std::none_of(line.begin(), line.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

}  // namespace

bool HttpRequest::has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const std::string& h) {
        return h.size() > name.size() && h[name.size()] == ':' &&
               ascii::equals_ignoring_case(std::string_view(h).substr(0, name.size()), name);
    });
}

// libcurl's shared connection cache (CURL_LOCK_DATA_CONNECT) is not safe for
// transfers running at the same time in several threads, so connections are
// kept with their easy handle instead: a request takes an idle handle
// (preferably the one its thread used last), runs on it alone, and gives it
// back.
class HttpClient::Pool {
public:
    explicit Pool(HttpClientConfig config) : config_(std::move(config)) {}
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    bool init_share();
    CURL* new_handle();
    CURL* take_handle();
    void give_back(CURL* handle);

private:
    static std::size_t home_slot();
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    HttpClientConfig config_;
    CURLSH* share_ = nullptr;  // the TLS sessions of every handle
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;
    // Idle handles with their open connections; more are closed. One cache
    // line per slot, so threads on their own slots do not disturb each other.
    static constexpr std::size_t kIdleSlots = 16;
    struct alignas(64) IdleSlot {
        std::atomic<CURL*> handle{nullptr};
    };
    std::array<IdleSlot, kIdleSlots> idle_;
};

HttpClient::HttpClient(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::create(HttpClientConfig config) {
    if (!curl_ready()) {
        return nullptr;
    }
    auto pool = std::make_unique<Pool>(std::move(config));
    if (!pool->init_share()) {
        return nullptr;
    }
    // Proves that a handle with this configuration can be made (TLS set-up).
    CURL* probe = pool->new_handle();
    if (probe == nullptr) {
        return nullptr;
    }
    pool->give_back(probe);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(pool)));
}

bool HttpClient::Pool::init_share() {
    share_ = curl_share_init();
    if (share_ == nullptr) {
        return false;
    }
    return curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
           curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
}

HttpClient::Pool::~Pool() {
    for (auto& slot : idle_) {
        if (CURL* h = slot.handle.load()) {
            curl_easy_cleanup(h);
        }
    }
    if (share_ != nullptr) {
        curl_share_cleanup(share_);
    }
}

void HttpClient::Pool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->share_locks_.at(data).lock();
}

void HttpClient::Pool::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->share_locks_.at(data).unlock();
}

CURL* HttpClient::Pool::new_handle() {
    CURL* h = curl_easy_init();
    if (h == nullptr) {
        return nullptr;
    }
    const bool ok =
        curl_easy_setopt(h, CURLOPT_SHARE, share_) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        // Verbose output would show the Authorization header.
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        // A user name and password in the server address never become an
        // Authorization header: the only one sent is the request's own.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_NONE) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, config_.https_only ? "https" : "http,https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_USERAGENT, config_.user_agent.c_str()) == CURLE_OK &&
        // Every encoding libcurl can decode; a body that fails to decode is
        // a bad answer (CURLE_BAD_CONTENT_ENCODING).
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.total_timeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
    if (!ok) {
        curl_easy_cleanup(h);
        return nullptr;
    }
    return h;
}

// Each thread starts its search at its own slot, so that a thread running
// requests one after another keeps using the same handle (its connection,
// memory and caches stay warm) without taking a lock; a handle left idle by
// another thread is taken when the own slot is empty.
std::size_t HttpClient::Pool::home_slot() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t home = next.fetch_add(1, std::memory_order_relaxed) % kIdleSlots;
    return home;
}

CURL* HttpClient::Pool::take_handle() {
    const std::size_t home = home_slot();
    for (std::size_t i = 0; i < kIdleSlots; ++i) {
        auto& slot = idle_[(home + i) % kIdleSlots].handle;
        if (slot.load(std::memory_order_relaxed) != nullptr) {
            if (CURL* h = slot.exchange(nullptr, std::memory_order_acquire)) {
                return h;
            }
        }
    }
    return new_handle();
}

void HttpClient::Pool::give_back(CURL* handle) {
    const std::size_t home = home_slot();
    for (std::size_t i = 0; i < kIdleSlots; ++i) {
        CURL* empty = nullptr;
        if (idle_[(home + i) % kIdleSlots].handle.compare_exchange_strong(
                empty, handle, std::memory_order_release, std::memory_order_relaxed)) {
            return;
        }
    }
    curl_easy_cleanup(handle);  // more idle handles than slots: close this one
}

Result<HttpResponse> HttpClient::perform(const HttpRequest& request) const {
    if (!std::all_of(request.headers.begin(), request.headers.end(), is_sendable)) {
        return CoreError::from_transport(CURLE_BAD_FUNCTION_ARGUMENT);
    }
    CURL* h = pool_->take_handle();
    if (h == nullptr) {
        return CoreError::from_transport(CURLE_FAILED_INIT);
    }
    curl_slist* headers = nullptr;
    for (const std::string& line : request.headers) {
        headers = curl_slist_append(headers, line.c_str());
    }
    Exchange ex{.handle = h,
                .success_limit = request.success_body_limit,
                .limit = request.body_limit,
                .encoded = false,
                .head_done = false,
                .response = {}};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Only an answer with a limit needs to know where its head ends.
    const bool careful = request.success_body_limit.has_value();
    const bool limited = careful || request.body_limit.has_value();
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, limited ? &on_header : nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, limited ? &ex : nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    if (request.method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK && !careful) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        ex.response.status = static_cast<std::uint16_t>(std::min(status, 65535L));
    }

    // Nothing of this request may stay attached to the pooled handle.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    pool_->give_back(h);

    if (code != CURLE_OK) {
        if (ex.response.body_over_limit && !careful) {
            return CoreError::bad_response();
        }
        if (!careful || !ex.head_done) {
            return CoreError::from_transport(code);
        }
        ex.response.body_error = code;
    }
    return std::move(ex.response);
}

}  // namespace mervak
