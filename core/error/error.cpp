/*
 * Builds CoreError values through one static factory per kind and renders each kind three ways.
 * code() gives the stable code from the kKinds table, message() gives the Turkish text for the
 * user, and debug() gives a one-line diagnostic form. Each factory fills in only the payload its
 * kind carries, so the other payload fields keep their defaults.
 */
#include "core/error/error.h"

#include <array>

#include <curl/curl.h>
#include <fmt/format.h>

namespace mervak {
namespace {

struct KindInfo {
    const char* name;
    const char* code;
};

// Indexed by ErrorKind: the order is part of the contract.
constexpr std::array<KindInfo, 11> kKinds{{
    {"Network", "network"},
    {"BadResponse", "bad_response"},
    {"Unauthorized", "unauthorized"},
    {"Api", "api"},
    {"UpdateRequired", "update_required"},
    {"RateLimited", "rate_limited"},
    {"BadServer", "bad_server"},
    {"BadLink", "bad_link"},
    {"BadPath", "bad_path"},
    {"Keyring", "keyring"},
    {"Torrent", "torrent"},
}};

// Looks up a kind's row by its enumerator's position. The array has 11 rows for the 11
// enumerators, so a new enumerator without a row at the same position would index past the end.
const KindInfo& info(ErrorKind k) {
    return kKinds[static_cast<std::size_t>(k)];
}

// Debug form of a text: quoted, with quotes, backslashes and control
// characters escaped, so the payload stays on one line.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // The text is walked as unsigned bytes, so UTF-8 bytes of 0x80 and above fail the control test
    // and are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

CoreError CoreError::network() {
    return CoreError(ErrorKind::Network);
}
CoreError CoreError::bad_response() {
    return CoreError(ErrorKind::BadResponse);
}
CoreError CoreError::unauthorized() {
    return CoreError(ErrorKind::Unauthorized);
}
CoreError CoreError::bad_link() {
    return CoreError(ErrorKind::BadLink);
}
CoreError CoreError::keyring() {
    return CoreError(ErrorKind::Keyring);
}

CoreError CoreError::api(std::string message) {
    // Only text_ is set. download_url_ stays empty and seconds_ stays 0, which keeps the defaulted
    // == comparing equal for equal Api errors.
    CoreError e(ErrorKind::Api);
    e.text_ = std::move(message);
    return e;
}

CoreError CoreError::update_required(std::optional<std::string> download_url) {
    CoreError e(ErrorKind::UpdateRequired);
    e.download_url_ = std::move(download_url);
    return e;
}

CoreError CoreError::rate_limited(std::uint64_t seconds) {
    CoreError e(ErrorKind::RateLimited);
    e.seconds_ = seconds;
    return e;
}

CoreError CoreError::bad_server(std::string reason) {
    CoreError e(ErrorKind::BadServer);
    e.text_ = std::move(reason);
    return e;
}

CoreError CoreError::bad_path(std::string reason) {
    CoreError e(ErrorKind::BadPath);
    e.text_ = std::move(reason);
    return e;
}

CoreError CoreError::torrent(std::string reason) {
    CoreError e(ErrorKind::Torrent);
    e.text_ = std::move(reason);
    return e;
}

CoreError CoreError::from_transport(int curl_code) {
    // Only a failure to decode the answer's body (its content encoding) is a
    // bad answer; every other transport failure means the server was not
    // reached properly.
    if (curl_code == CURLE_BAD_CONTENT_ENCODING) {
        // libcurl's other codes, including timeouts and TLS failures, all fall through to Network.
        return bad_response();
    }
    return network();
}

std::string CoreError::code() const {
    return info(kind_).code;
}

std::string CoreError::message() const {
    switch (kind_) {
        case ErrorKind::Network:
            return "Sunucuya ulaşılamadı. İnternet bağlantını kontrol et.";
        case ErrorKind::BadResponse:
            return "Sunucu yanıtı anlaşılamadı.";
        case ErrorKind::Unauthorized:
            return "Oturumun sona ermiş. Yeniden giriş yap.";
        case ErrorKind::Api:
            // The server's message is shown exactly as given, with no Turkish frame around it.
            return text_;
        case ErrorKind::UpdateRequired:
            return "Uygulaman eski. Güncelle, sonra tekrar dene.";
        case ErrorKind::RateLimited:
            return fmt::format("Çok fazla istek gönderildi. {} saniye sonra tekrar dene.", seconds_);
        case ErrorKind::BadServer:
            return fmt::format("Sunucu adresi geçersiz: {}", text_);
        case ErrorKind::BadLink:
            return "Bu bağlantı MERVAK bağlantısı değil.";
        case ErrorKind::BadPath:
            return fmt::format("İndirme klasörü kullanılamıyor: {}", text_);
        case ErrorKind::Keyring:
            return "Oturum kasaya yazılamadı. Parolan bu cihazda saklanamıyor.";
        case ErrorKind::Torrent:
            return fmt::format("Torrent başlatılamadı: {}", text_);
    }
    // Reached only for a value outside the enumerators, and then gives an empty message.
    return {};
}

std::string CoreError::debug() const {
    const std::string name = info(kind_).name;
    switch (kind_) {
        case ErrorKind::Api:
        case ErrorKind::BadServer:
        case ErrorKind::BadPath:
        case ErrorKind::Torrent:
            // The four kinds that carry text show it escaped, for example Torrent("disk full").
            return name + "(" + quoted(text_) + ")";
        case ErrorKind::RateLimited:
            return fmt::format("{}({})", name, seconds_);
        case ErrorKind::UpdateRequired:
            // With no download link this gives UpdateRequired { download_url: None }.
            return name + " { download_url: " +
                   (download_url_ ? "Some(" + quoted(*download_url_) + ")" : std::string("None")) + " }";
        // Kinds without a payload print their name alone, for example Network or Keyring.
        default:
            return name;
    }
}

}  // namespace mervak
