// The site's JSON API under "/api/v1/", as the launcher calls it.
#include <ctime>

#include <httplib.h>

#include "tests/support/site/test_site.h"

namespace mervak::test {
namespace {

// Sets the status and a compact JSON body. Unlike the control paths' version, this uses the
// library's default strict UTF-8 handling when dumping.
void json_answer(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

// The body is {"error": message}, and "code" is added only when non-empty, e.g. {"error": "...",
// "code": "token_missing"}.
void error_answer(httplib::Response& response, int status, std::string message, std::string code = {}) {
    nlohmann::json body = {{"error", std::move(message)}};
    if (!code.empty()) {
        body["code"] = std::move(code);
    }
    json_answer(response, status, body);
}

// "2026-01-14T17:00:00Z", thirty days from now.
std::string expiry() {
    // 30 * 24 * 3600 = 2,592,000 seconds ahead, converted to UTC with gmtime_r. The 20-character
    // result fits the 32-byte buffer.
    const std::time_t at = std::time(nullptr) + 30 * 24 * 3600;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A download id as the launcher writes it: 1 to 12 decimal digits, not 0.
std::optional<std::uint64_t> download_id(std::string_view text) {
    // The digits-only check keeps signs and spaces away from stoull. The 12-digit cap keeps the
    // value at most 999,999,999,999, so stoull cannot throw. "0" and "000" both end as nullopt.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto id = std::stoull(std::string(text));
    return id == 0 ? std::nullopt : std::optional(id);
}

const char* refusal_message(ExchangeRefusal why) {
    switch (why) {
        case ExchangeRefusal::UnknownCode:
            return "Giriş kodu geçersiz ya da kullanılmış.";
        case ExchangeRefusal::StateMismatch:
            return "Giriş isteği eşleşmedi.";
        case ExchangeRefusal::VerifierMismatch:
            return "Giriş doğrulanamadı.";
    }
    // Reached only for a value outside the three enumerators.
    return "Giriş doğrulanamadı.";
}

}  // namespace

void TestSite::serve_api(const httplib::Request& request, httplib::Response& response) {
    // dispatch sends only paths beginning with "/api/v1/" here, so the prefix is always present.
    // "/api/v1/ben" becomes "ben".
    const std::string path = request.path.substr(std::string_view("/api/v1/").size());
    // HEAD is served like GET.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    // The bearer token of the request, or an answer that refuses it.
    const auto signed_in = [&] {
        const std::string header = request.get_header_value("Authorization");
        if (header.empty()) {
            error_answer(response, 401, "Bu işlem için giriş yapmalısın.", "token_missing");
            return false;
        }
        if (header.rfind("Bearer ", 0) != 0 || !accounts_.has_token(header.substr(7))) {
            error_answer(response, 401, "Oturumun geçersiz. Yeniden giriş yap.", "token_invalid");
            return false;
        }
        return true;
    };
    // Returns void, so a branch can end with `return wrong_method();`.
    const auto wrong_method = [&] { error_answer(response, 405, "Bu istek yöntemi desteklenmiyor."); };

    if (path == "durum") {
        if (!get) return wrong_method();
        json_answer(response, 200, {{"min_version", "1.0.0"}, {"register_open", true}, {"site", "MERVAK"}});
        return;
    }
    if (path == "jeton") {
        if (!post) return wrong_method();
        // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
        // object, so every text() check fails and the answer is 400 invalid_request.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        const auto text = [&](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string();
        };
        if (!text("code") || !text("state") || !text("verifier")) {
            error_answer(response, 400, "Giriş isteği eksik.", "invalid_request");
            return;
        }
        ExchangeRefusal why{};
        // why is read only when no token comes back.
        const auto token = accounts_.exchange(body["code"], body["state"], body["verifier"], &why);
        if (!token) {
            error_answer(response, 400, refusal_message(why), "invalid_grant");
            return;
        }
        json_answer(response, 200,
                    {{"token", *token}, {"user", accounts_.user().to_json()}, {"expires_at", expiry()}});
        return;
    }
    if (path == "ben") {
        if (!get) return wrong_method();
        if (signed_in()) json_answer(response, 200, {{"user", accounts_.user().to_json()}});
        return;
    }
    if (path == "web-bilet") {
        if (!post) return wrong_method();
        if (signed_in()) {
            json_answer(response, 200,
                        {{"ticket", accounts_.issue_ticket()},
                         {"url", base_url(request) + "/oturum"},
                         {"expires_in", SiteAccounts::ticket_lifetime.count()}});
        }
        return;
    }
    if (path == "cikis") {
        if (!post) return wrong_method();
        if (signed_in()) {
            // signed_in has just checked that the header starts with "Bearer ", so substr(7) is
            // exactly the verified token.
            accounts_.revoke(request.get_header_value("Authorization").substr(7));
            json_answer(response, 200, nlohmann::json::object());
        }
        return;
    }
    if (path.rfind("indir/", 0) == 0) {
        if (!get) return wrong_method();
        std::string_view rest = std::string_view(path).substr(6);
        // The size must exceed 8, so "indir//torrent" is not taken as a torrent request.
        // "indir/42/torrent" leaves rest "42" with torrent true.
        const bool torrent = rest.size() > 8 && rest.substr(rest.size() - 8) == "/torrent";
        if (torrent) rest.remove_suffix(8);
        const auto id = download_id(rest);
        const SiteGame* game = id ? catalogue_->find(*id) : nullptr;
        // The sign-in check comes before any 404, so an unsigned request gets 401 even for an
        // unknown or malformed id.
        if (!signed_in()) return;
        if (!game) {
            error_answer(response, 404, "İndirme bulunamadı.");
        } else if (!torrent) {
            json_answer(response, 200, {{"download", catalogue_->record(*game)}});
        } else if (const Game* files = catalogue_->files(game->id)) {
            response.status = 200;
            response.set_content(files->torrent, "application/x-bittorrent");
        } else {
            error_answer(response, 404, "Bu indirmenin torrent dosyası yok.");
        }
        return;
    }
    error_answer(response, 404, "Bulunamadı.");
}

}  // namespace mervak::test
