/*
 * Tests each CoreError kind for its code string, its user-facing message and the three-key JSON
 * payload built from them. It also checks the debug form, the mapping of curl result codes, and
 * that copies keep their own text. Only update_required given a URL has a download_url; every
 * other row expects null.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/error/error_payload.h"

namespace mervak {
namespace {

struct Row {
    CoreError error;
    const char* code;
    const char* message;
    // A json built from nullptr is JSON null, the expected download_url for every row but the
    // update_required that carries a URL.
    nlohmann::json download_url;
};

TEST(CoreError, CodesMessagesAndPayloadOfEveryKind) {
    // api uses its text as the whole message, even when empty. bad_server, bad_path and torrent
    // put their detail after a fixed prefix and a colon. rate_limited prints its seconds in full,
    // up to 18446744073709551615, the largest 64-bit unsigned value.
    const std::vector<Row> rows = {
        {CoreError::network(), "network", "Sunucuya ulaşılamadı. İnternet bağlantını kontrol et.", nullptr},
        {CoreError::bad_response(), "bad_response", "Sunucu yanıtı anlaşılamadı.", nullptr},
        {CoreError::unauthorized(), "unauthorized", "Oturumun sona ermiş. Yeniden giriş yap.", nullptr},
        {CoreError::api("Oyun bulunamadı"), "api", "Oyun bulunamadı", nullptr},
        {CoreError::api(""), "api", "", nullptr},
        {CoreError::update_required(std::nullopt), "update_required",
         "Uygulaman eski. Güncelle, sonra tekrar dene.", nullptr},
        {CoreError::update_required("https://x.example/indir?a=1"), "update_required",
         "Uygulaman eski. Güncelle, sonra tekrar dene.", "https://x.example/indir?a=1"},
        {CoreError::rate_limited(0), "rate_limited",
         "Çok fazla istek gönderildi. 0 saniye sonra tekrar dene.", nullptr},
        {CoreError::rate_limited(18446744073709551615ULL), "rate_limited",
         "Çok fazla istek gönderildi. 18446744073709551615 saniye sonra tekrar dene.", nullptr},
        {CoreError::bad_server("adres boş"), "bad_server", "Sunucu adresi geçersiz: adres boş", nullptr},
        {CoreError::bad_link(), "bad_link", "Bu bağlantı MERVAK bağlantısı değil.", nullptr},
        {CoreError::bad_path("klasör seçilmemiş"), "bad_path",
         "İndirme klasörü kullanılamıyor: klasör seçilmemiş", nullptr},
        {CoreError::keyring(), "keyring", "Oturum kasaya yazılamadı. Parolan bu cihazda saklanamıyor.",
         nullptr},
        {CoreError::torrent("disk dolu"), "torrent", "Torrent başlatılamadı: disk dolu", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error.debug());
        EXPECT_EQ(row.error.code(), row.code);
        EXPECT_EQ(row.error.message(), row.message);
        const auto payload = error_payload(row.error);
        // Exactly three members, so no kind adds or drops a key.
        EXPECT_EQ(payload.size(), 3U);
        EXPECT_EQ(payload.at("code"), row.code);
        EXPECT_EQ(payload.at("message"), row.message);
        EXPECT_EQ(payload.at("download_url"), row.download_url);
    }
}

TEST(CoreError, PayloadKeysAreWrittenSorted) {
    // nlohmann::json stores object members in a std::map by default, so dump writes code,
    // download_url and message in that order whatever order they were inserted.
    EXPECT_EQ(error_payload(CoreError::bad_link()).dump(),
              R"({"code":"bad_link","download_url":null,"message":"Bu bağlantı MERVAK bağlantısı değil."})");
}

TEST(CoreError, DebugFormNamesKindAndPayload) {
    EXPECT_EQ(CoreError::network().debug(), "Network");
    // String payloads are quoted with inner quotes escaped; the optional URL prints as None or
    // Some("...").
    EXPECT_EQ(CoreError::api("a\"b").debug(), R"(Api("a\"b"))");
    EXPECT_EQ(CoreError::rate_limited(7).debug(), "RateLimited(7)");
    EXPECT_EQ(CoreError::update_required(std::nullopt).debug(), "UpdateRequired { download_url: None }");
    EXPECT_EQ(CoreError::update_required("u").debug(), R"(UpdateRequired { download_url: Some("u") })");
    EXPECT_EQ(CoreError::torrent("x").debug(), R"(Torrent("x"))");
}

TEST(CoreError, TransportFailuresMapToNetworkExceptBodyDecoding) {
    // Only CURLE_BAD_CONTENT_ENCODING, a body that could not be decoded, maps to BadResponse; each
    // listed connection, TLS, transfer, redirect, URL and write failure maps to Network.
    EXPECT_EQ(CoreError::from_transport(CURLE_BAD_CONTENT_ENCODING).kind(), ErrorKind::BadResponse);
    for (int code : {CURLE_OPERATION_TIMEDOUT, CURLE_COULDNT_CONNECT, CURLE_COULDNT_RESOLVE_HOST,
                     CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SEND_ERROR,
                     CURLE_RECV_ERROR, CURLE_GOT_NOTHING, CURLE_PARTIAL_FILE, CURLE_TOO_MANY_REDIRECTS,
                     CURLE_URL_MALFORMAT, CURLE_WRITE_ERROR}) {
        EXPECT_EQ(CoreError::from_transport(code).kind(), ErrorKind::Network) << code;
    }
}

TEST(CoreError, CopiesOwnTheirText) {
    CoreError a = CoreError::bad_path("x");
    // b is copied from a, and a is then reassigned; b must still hold its own message afterwards.
    CoreError b = a;
    a = CoreError::network();
    EXPECT_EQ(b.message(), "İndirme klasörü kullanılamıyor: x");
}

}  // namespace
}  // namespace mervak
