// The HTTPS client under ApiClient: libcurl with a fixed configuration and
// a pool of idle easy handles that keep their open connections between
// requests. Every copy of an ApiClient holds the same HttpClient, so requests
// from any thread reuse the same keep-alive connections. No libcurl type
// appears here: callers do not see the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"

namespace mervak {

struct HttpClientConfig {
    std::string user_agent;
    std::chrono::milliseconds connect_timeout{10'000};
    // From the start of a request until its answer body has been read.
    std::chrono::milliseconds total_timeout{20'000};
    // Plain http is allowed only for a server on this machine.
    bool https_only = true;
};

enum class Method { Get, Post };

struct HttpRequest {
    Method method = Method::Get;
    std::string url;
    // "Name: value" lines sent besides libcurl's own (Host, Accept, ...).
    std::vector<std::string> headers;
    std::string body;
    // When set, the answer is read with care: one with a 2xx status whose
    // body is longer than this is refused, at once when its Content-Length
    // announces more, otherwise as soon as the bytes read pass it (failure
    // answers are read whole unless body_limit says otherwise); and a
    // failure after the answer's head arrived comes back with the status, in
    // body_error. Without it, every failure is the transport error.
    std::optional<std::uint64_t> success_body_limit;
    // When set, the longest body taken of an answer of any status that
    // success_body_limit does not govern, counted after the content encoding
    // is undone: a small compressed answer may expand without end. A longer
    // one is refused the same way; without success_body_limit the request
    // then fails with BadResponse.
    std::optional<std::uint64_t> body_limit;

    bool has_header(std::string_view name) const;
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
    // With success_body_limit: the libcurl code of a failure after the
    // answer's head had arrived (reading or decoding the body); 0 when the
    // body was read whole.
    int body_error = 0;
    // The body passed its limit; body_error is set too.
    bool body_over_limit = false;
};

class HttpClient {
public:
    // Null when libcurl cannot be set up.
    static std::shared_ptr<HttpClient> create(HttpClientConfig config);
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and reads the answer. A failure is the transport
    // error (CoreError::from_transport), except as success_body_limit says.
    // A header line holding a line break or another control character is
    // never sent: the request fails as a transport error.
    Result<HttpResponse> perform(const HttpRequest& request) const;

private:
    // libcurl's idle easy handles and the TLS sessions they share.
    class Pool;
    explicit HttpClient(std::unique_ptr<Pool> pool);

    std::unique_ptr<Pool> pool_;
};

}  // namespace mervak
