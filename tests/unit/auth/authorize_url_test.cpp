/*
 * Tests the URL that starts sign-in. It is the normalised server address followed by
 * "uygulama/yetkilendir" and a query holding the state, the challenge, the percent-encoded device
 * name, the device id and the version, in that order. A server address that fails normalise_server
 * makes authorize_url return that same error.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings/server_address.h"
#include "core/settings/settings.h"
#include "core/signin/auth.h"

namespace mervak {
namespace {

// kPending holds the state, then the verifier; the state's mix of '1' and 'e' digits keeps it
// distinct from the all-'0' verifier, so the URL test can tell which one appears.
const PendingLogin kPending{std::string(32, '1') + std::string(32, 'e'), std::string(64, '0')};
// SHA-256 of the verifier's 64 characters "0".
const std::string kChallenge = "60e05bd1b195af2f94112fa7197a5c88289058840ce7c6df9693756bc6250f55";

// Sets only the server, device name and device id; every other field keeps its default.
Settings settings_with(std::string server, std::string device_name, std::string device_id = "a1b2c3d4e5") {
    Settings settings;
    settings.server = std::move(server);
    settings.device_name = std::move(device_name);
    settings.device_id = std::move(device_id);
    return settings;
}

TEST(AuthorizeUrl, TemplateOnTheNormalisedServer) {
    struct Row {
        Settings settings;
        std::string expected;
    };
    // State and challenge go in as they are, since lowercase hex needs no escaping.
    const std::string query = "?durum=" + kPending.state + "&dogrulama=" + kChallenge;
    // Rows show that trailing slashes reduce to one (also "//" after a port), that a base path
    // stays before "uygulama", and that an empty device name is still sent as "cihaz=".
    const std::vector<Row> rows = {
        {settings_with("https://site.example/", "Bilgisayar (Linux)"),
         "https://site.example/uygulama/yetkilendir" + query +
             "&cihaz=Bilgisayar%20%28Linux%29&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("https://site.example", "pc"),
         "https://site.example/uygulama/yetkilendir" + query + "&cihaz=pc&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("https://site.example/yol/", "pc"), "https://site.example/yol/uygulama/yetkilendir" +
                                                               query +
                                                               "&cihaz=pc&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("http://127.0.0.1:8080//", "pc"),
         "http://127.0.0.1:8080/uygulama/yetkilendir" + query + "&cihaz=pc&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("https://site.example/", "a&b=c?d#e+f g"),
         "https://site.example/uygulama/yetkilendir" + query +
             "&cihaz=a%26b%3Dc%3Fd%23e%2Bf%20g&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("https://site.example/", "Işık"),
         "https://site.example/uygulama/yetkilendir" + query +
             "&cihaz=I%C5%9F%C4%B1k&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
        {settings_with("https://site.example/", ""),
         "https://site.example/uygulama/yetkilendir" + query + "&cihaz=&cihaz_id=a1b2c3d4e5&surum=1.0.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings.server + " / " + row.settings.device_name);
        const auto url = authorize_url(row.settings, kPending);
        ASSERT_TRUE(url.ok()) << url.error().debug();
        EXPECT_EQ(*url, row.expected);
    }
}

TEST(AuthorizeUrl, KeysInOrderAndNothingElse) {
    // The device name "x&surum=9" would add a key if left raw; encoded as x%26surum%3D9 it stays
    // inside cihaz, so the split finds exactly five keys.
    const auto url = authorize_url(settings_with("https://site.example/", "x&surum=9"), kPending);
    ASSERT_TRUE(url.ok());
    const std::string query = url->substr(url->find('?') + 1);
    std::vector<std::string> keys;
    std::size_t start = 0;
    // Splits on '&' and keeps the text before each piece's first '='; for the last piece find
    // returns npos, and substr takes the rest.
    for (;;) {
        const std::size_t end = query.find('&', start);
        const std::string piece = query.substr(start, end - start);
        keys.push_back(piece.substr(0, piece.find('=')));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"durum", "dogrulama", "cihaz", "cihaz_id", "surum"}));
    EXPECT_TRUE(url->ends_with("&surum=1.0.0"));
    // The verifier itself never travels.
    EXPECT_EQ(url->find(kPending.verifier), std::string::npos);
}

TEST(AuthorizeUrl, ServerThatFailsNormalisationIsItsError) {
    // The addresses are empty, of another scheme, contain a space, or have no host.
    for (const std::string server : {"", "ftp://site.example/", "site example", "https://"}) {
        SCOPED_TRACE(server);
        const auto expected = normalize_server(server);
        ASSERT_FALSE(expected.ok());
        const auto url = authorize_url(settings_with(server, "pc"), kPending);
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(url.error(), expected.error());
        EXPECT_EQ(url.error().kind(), ErrorKind::BadServer);
    }
}

}  // namespace
}  // namespace mervak
