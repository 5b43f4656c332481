// ApiClient: the client of the site's JSON API under "<server>/api/v1/".
// It adds the launcher's identification headers and, when the caller has
// one, the session token, and turns every way a request can fail into a
// CoreError. Copies are cheap and share one HTTPS client and its open
// connections; any number of requests may run at once from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/api/http_client.h"
#include "core/api/records.h"
#include "core/error/error.h"
#include "core/settings/settings.h"
#include "core/url/url.h"

namespace mervak {

struct ApiTimeouts {
    std::chrono::milliseconds connect{10'000};
    // From the start of a request until its answer body has been read.
    std::chrono::milliseconds total{20'000};
};

// The largest .torrent file the launcher accepts (8 MiB).
inline constexpr std::uint64_t kTorrentSizeLimit = 8'388'608;
// The largest JSON answer the launcher reads (1 MiB once decoded); a longer
// one is BadResponse, whatever its status.
inline constexpr std::uint64_t kJsonAnswerLimit = 1'048'576;

// The full address of an API path under the server: "<server>/api/v1/<path>".
// A server address with a path of its own keeps it.
Result<Url> api_url(std::string_view server, std::string_view path);

// The error for an answer with a failure status: the server's ApiError body
// when it reads as one, otherwise a mapping of the status alone.
CoreError error_from_response(std::uint16_t status, std::string_view body);

class ApiClient {
public:
    // Fails with normalize_server's BadServer, or Network when the HTTPS
    // client cannot be set up.
    static Result<ApiClient> create(Settings settings, ApiTimeouts timeouts = {});

    // The record the client was built from, unchanged.
    const Settings& settings() const { return settings_; }

    // A request of the path with the application header and, only when a
    // token is given, the bearer token.
    Result<HttpRequest> request(Method method, std::string_view path,
                                std::optional<std::string_view> token) const;
    // Sends the request and reads the answer (status and whole body); a
    // failure is CoreError::from_transport of it (see success_body_limit for
    // the one request that reads its answer with care).
    Result<HttpResponse> send(const HttpRequest& request) const;

    template <typename T>
    Result<T> get_json(std::string_view path, std::optional<std::string_view> token) const {
        auto req = request(Method::Get, path, token);
        if (!req) {
            return std::move(req).error();
        }
        return read_answer<T>(std::move(*req));
    }

    template <typename T>
    Result<T> post_json(std::string_view path, std::optional<std::string_view> token,
                        const nlohmann::json& body) const {
        auto req = request(Method::Post, path, token);
        if (!req) {
            return std::move(req).error();
        }
        set_json_body(*req, body);
        return read_answer<T>(std::move(*req));
    }

    // The endpoints. "durum" and "jeton" never carry a token.
    Result<Ping> ping() const;
    Result<WebTicket> web_ticket(std::optional<std::string_view> token) const;
    Result<LoginResult> exchange_login_code(std::string_view code, std::string_view state,
                                            std::string_view verifier) const;
    Result<User> me(std::optional<std::string_view> token) const;
    Status logout(std::optional<std::string_view> token) const;
    Result<Download> download_info(std::uint64_t id, std::optional<std::string_view> token) const;
    // The bytes of the download's .torrent file, at most kTorrentSizeLimit.
    Result<std::string> fetch_torrent(std::uint64_t id, std::string_view token) const;

private:
    ApiClient(Settings settings, std::string api_base, bool plain_base,
              std::shared_ptr<const HttpClient> http)
        : settings_(std::move(settings)),
          api_base_(std::move(api_base)),
          plain_base_(plain_base),
          http_(std::move(http)) {}

    static void set_json_body(HttpRequest& request, const nlohmann::json& body);
    // Sends a JSON request: the body of a 2xx answer, or the error.
    Result<std::string> success_body(HttpRequest request) const;
    static void log_unreadable(const std::string& description);

    template <typename T>
    Result<T> read_answer(HttpRequest req) const {
        auto body = success_body(std::move(req));
        if (!body) {
            return std::move(body).error();
        }
        auto parsed = read_record<T>(*body);
        if (!parsed) {
            log_unreadable(parsed.error());
            return CoreError::bad_response();
        }
        return std::move(parsed).value();
    }

    Settings settings_;
    std::string api_base_;  // the normalised server address, trailing slashes removed
    bool plain_base_;       // it has neither query nor fragment
    std::shared_ptr<const HttpClient> http_;
};

}  // namespace mervak
