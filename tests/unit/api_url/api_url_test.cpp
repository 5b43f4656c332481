/*
 * Tests api_url, which places an API path under "<server>/api/v1", and the request that ApiClient
 * builds from the same settings. Each row of the join test runs through both builders, so the
 * client's address must match api_url for every server form, and a further test pins which headers
 * a request carries with and without a token.
 */
#include <gtest/gtest.h>

#include "core/api/api_client.h"
#include "tests/support/core_error_print.h"

namespace mervak {
namespace {

TEST(ApiUrl, JoinsUnderTheApiBase) {
    struct Row {
        std::string server;
        std::string path;
        std::string expected;
    };
    // The rows pin that the server is trimmed, the host lowercased and punycoded, a default port
    // 443 dropped, extra slashes collapsed and dot segments resolved ("a b/../c" leaves "c"),
    // while a query or fragment in the server stays and the API path lands after it.
    const std::vector<Row> rows = {
        {"https://mervak.example", "durum", "https://mervak.example/api/v1/durum"},
        {"https://mervak.example/", "/durum", "https://mervak.example/api/v1/durum"},
        {" https://MERVAK.example// ", "//indir/5/torrent", "https://mervak.example/api/v1/indir/5/torrent"},
        {"https://mervak.example/site", "durum", "https://mervak.example/site/api/v1/durum"},
        {"https://mervak.example/site/", "ben", "https://mervak.example/site/api/v1/ben"},
        {"https://mervak.example:8443", "ben", "https://mervak.example:8443/api/v1/ben"},
        {"https://mervak.example:443", "ben", "https://mervak.example/api/v1/ben"},
        {"http://[::1]:8080", "durum", "http://[::1]:8080/api/v1/durum"},
        {"https://kullanıcı.example", "durum", "https://xn--kullanc-wfbb.example/api/v1/durum"},
        {"https://mervak.example", "a b/../c", "https://mervak.example/api/v1/c"},
        {"https://mervak.example", "%41/./x", "https://mervak.example/api/v1/%41/x"},
        {"https://mervak.example/?q=1", "durum", "https://mervak.example/?q=1/api/v1/durum"},
        {"https://mervak.example/#f", "durum", "https://mervak.example/#f/api/v1/durum"},
        {"https://u:p@mervak.example", "ben", "https://u:p@mervak.example/api/v1/ben"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server + " + " + row.path);
        const auto url = api_url(row.server, row.path);
        // debug() puts the refusal's details in the failure message.
        ASSERT_TRUE(url) << url.error().debug();
        EXPECT_EQ(url->href(), row.expected);

        // A client builds the same address for its requests.
        Settings settings;
        settings.server = row.server;
        const auto client = ApiClient::create(settings);
        ASSERT_TRUE(client) << client.error().debug();
        // No token is passed, so only the address is compared here.
        const auto request = client->request(Method::Get, row.path, std::nullopt);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->url, row.expected);
    }
}

TEST(ApiUrl, InvalidServerIsRefused) {
    // An empty server, a plain http server and one without a scheme are each refused as
    // bad_server; the last reports the given text itself.
    EXPECT_EQ(api_url("", "durum").error(), CoreError::bad_server("adres boş"));
    EXPECT_EQ(api_url("http://mervak.example", "durum").error(),
              CoreError::bad_server("yalnızca https adresleri kullanılabilir"));
    EXPECT_EQ(api_url("mervak.example", "durum").error(), CoreError::bad_server("mervak.example"));
}

TEST(ApiRequest, HeadersOnlyCarryTheTokenWhenGiven) {
    Settings settings;
    settings.server = "https://mervak.example";
    const auto client = ApiClient::create(settings).value();
    const auto without = client.request(Method::Get, "ben", std::nullopt).value();
    // Without a token only the app header is sent; with one, the Authorization bearer header
    // follows it as the second entry.
    EXPECT_EQ(without.headers, std::vector<std::string>{"X-Mervak-App: 1.0.0"});
    const auto with = client.request(Method::Post, "ben", "t0k").value();
    EXPECT_EQ(with.headers, (std::vector<std::string>{"X-Mervak-App: 1.0.0", "Authorization: Bearer t0k"}));
}

}  // namespace
}  // namespace mervak
