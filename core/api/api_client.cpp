#include "core/api/api_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/version.h"
#include "core/log/log.h"
#include "core/settings/server_address.h"

namespace mervak {
namespace {

// The host of a parsed http(s) address is already lower-case.
bool is_local_host(const std::string& host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// The normalised server address without its trailing slashes.
std::string api_base(const Url& server) {
    std::string address = server.href();
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

std::string join_api_text(std::string_view base, std::string_view path) {
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    return fmt::format("{}/api/v1/{}", base, path);
}

// A path made only of these characters comes out of the URL parser exactly
// as it went in: nothing to percent-encode, no dot segments, no backslashes.
bool parses_unchanged(std::string_view path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '~' || c == '/';
    });
}

}  // namespace

Result<Url> api_url(std::string_view server, std::string_view path) {
    auto base = normalize_server(server);
    if (!base) {
        return std::move(base).error();
    }
    std::string joined = join_api_text(api_base(*base), path);
    auto url = Url::parse(joined);
    if (!url) {
        return CoreError::bad_server(std::move(joined));
    }
    return std::move(*url);
}

Result<ApiClient> ApiClient::create(Settings settings, ApiTimeouts timeouts) {
    auto server = normalize_server(settings.server);
    if (!server) {
        return std::move(server).error();
    }
    auto http = HttpClient::create(HttpClientConfig{
        .user_agent = fmt::format("MERVAK-Launcher/{}", kVersion),
        .connect_timeout = timeouts.connect,
        .total_timeout = timeouts.total,
        .https_only = !is_local_host(server->hostname()),
    });
    if (!http) {
        return CoreError::network();
    }
    // Once the base is a serialised URL without query or fragment, appending
    // a plain path to it gives an address that is already in its parsed form.
    const bool plain_base = !server->query() && !server->fragment();
    return ApiClient(std::move(settings), api_base(*server), plain_base, std::move(http));
}

Result<HttpRequest> ApiClient::request(Method method, std::string_view path,
                                       std::optional<std::string_view> token) const {
    // The same address as api_url(settings_.server, path): the settings of
    // a client never change, so the server is normalised once, and the
    // parser only runs when the joined text could change in it.
    std::string joined = join_api_text(api_base_, path);
    if (!plain_base_ || !parses_unchanged(path)) {
        auto url = Url::parse(joined);
        if (!url) {
            return CoreError::bad_server(std::move(joined));
        }
        joined = url->href();
    }
    HttpRequest req;
    req.method = method;
    req.url = std::move(joined);
    req.headers.push_back(fmt::format("X-Mervak-App: {}", kVersion));
    if (token) {
        req.headers.push_back(fmt::format("Authorization: Bearer {}", *token));
    }
    return req;
}

void ApiClient::set_json_body(HttpRequest& request, const nlohmann::json& body) {
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!request.has_header("Content-Type")) {
        request.headers.emplace_back("Content-Type: application/json");
    }
}

Result<HttpResponse> ApiClient::send(const HttpRequest& request) const {
    return http_->perform(request);
}

Result<std::string> ApiClient::success_body(HttpRequest request) const {
    request.body_limit = kJsonAnswerLimit;
    auto answer = send(request);
    if (!answer) {
        return std::move(answer).error();
    }
    if (answer->status < 200 || answer->status > 299) {
        return error_from_response(answer->status, answer->body);
    }
    return std::move(answer->body);
}

void ApiClient::log_unreadable(const std::string& description) {
    MLOG_DEBUG("mervak_core::api", "yanıt çözümlenemedi: {}", description);
}

CoreError error_from_response(std::uint16_t status, std::string_view body) {
    auto parsed = read_record<ApiError>(body);
    if (parsed) {
        ApiError& e = *parsed;
        const std::string code = e.code.value_or("");
        if (code == "token_missing" || code == "token_invalid") {
            return CoreError::unauthorized();
        }
        if (code == "rate_limited") {
            return CoreError::rate_limited(e.retry_after.value_or(60));
        }
        if (code == "update_required") {
            return CoreError::update_required(std::move(e.download_url));
        }
        return CoreError::api(e.error.value_or("Bilinmeyen bir hata oluştu."));
    }
    switch (status) {
        case 401:
            return CoreError::unauthorized();
        case 426:
            return CoreError::update_required(std::nullopt);
        case 429:
            return CoreError::rate_limited(60);
        default:
            return CoreError::api(fmt::format("Sunucu {} yanıtı verdi.", status));
    }
}

}  // namespace mervak
