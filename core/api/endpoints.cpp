// The seven requests the launcher makes to the site's API.
#include <fmt/format.h>

#include "core/api/api_client.h"

namespace mervak {

// "durum" is always sent without a token; a failure status, an oversized answer or an unreadable
// body each come back as the CoreError that read_answer chooses.
Result<Ping> ApiClient::ping() const {
    return get_json<Ping>("durum", std::nullopt);
}

Result<WebTicket> ApiClient::web_ticket(std::optional<std::string_view> token) const {
    return post_json<WebTicket>("web-bilet", token, nlohmann::json::object());
}

// The code exchange carries no token, since the token is what it returns; the body holds the three
// values under the keys "code", "state" and "verifier".
Result<LoginResult> ApiClient::exchange_login_code(std::string_view code, std::string_view state,
                                                   std::string_view verifier) const {
    return post_json<LoginResult>("jeton", std::nullopt, login_code_body(code, state, verifier));
}

Result<User> ApiClient::me(std::optional<std::string_view> token) const {
    // The answer is an object wrapping the user under "user"; a missing or duplicate "user" key is
    // BadResponse.
    auto wrap = get_json<Wrap<User>>("ben", token);
    if (!wrap) {
        return std::move(wrap).error();
    }
    return std::move(wrap->user);
}

Status ApiClient::logout(std::optional<std::string_view> token) const {
    // AnyJson accepts any body that parses as strict JSON and throws it away, so success here
    // depends only on a 2xx status and a parseable body.
    auto answer = post_json<AnyJson>("cikis", token, nlohmann::json::object());
    if (!answer) {
        return std::move(answer).error();
    }
    return ok_status();
}

Result<Download> ApiClient::download_info(std::uint64_t id, std::optional<std::string_view> token) const {
    auto wrap = get_json<Wrap<Download>>(fmt::format("indir/{}", id), token);
    if (!wrap) {
        return std::move(wrap).error();
    }
    return std::move(wrap->download);
}

Result<std::string> ApiClient::fetch_torrent(std::uint64_t id, std::string_view token) const {
    auto req = request(Method::Get, fmt::format("indir/{}/torrent", id), token);
    if (!req) {
        return std::move(req).error();
    }
    // Setting success_body_limit makes send read with care: a failure after the head arrived comes
    // back as an answer with its status and body_error, not as an error.
    req->success_body_limit = kTorrentSizeLimit;
    // A failure answer is a JSON error body like any other answer's.
    req->body_limit = kJsonAnswerLimit;
    auto answer = send(*req);
    if (!answer) {
        return std::move(answer).error();
    }
    if (answer->status < 200 || answer->status > 299) {
        if (answer->body_over_limit) {
            return CoreError::bad_response();
        }
        // A failure body that cannot be read counts as empty.
        return error_from_response(answer->status,
                                   answer->body_error != 0 ? std::string_view() : answer->body);
    }
    // This is checked before body_error because an over-limit body sets body_error as well, and it
    // deserves its own message.
    if (answer->body_over_limit) {
        return CoreError::api("Torrent dosyası beklenenden büyük.");
    }
    if (answer->body_error != 0) {
        return CoreError::from_transport(answer->body_error);
    }
    // A bencoded .torrent file is a dictionary, so its first byte is 'd'; an empty body is refused
    // too.
    if (answer->body.empty() || answer->body.front() != 'd') {
        return CoreError::api("Sunucudan geçerli bir torrent gelmedi.");
    }
    return std::move(answer->body);
}

}  // namespace mervak
