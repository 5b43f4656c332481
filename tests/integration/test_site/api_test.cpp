// The API's records, the bearer token and the web session, read by the
// launcher's own client.
#include <map>
#include <vector>

#include "fixture.h"

namespace mervak::test {
namespace {

// The site's record of the call is checked too: the ping went out with no Authorization header at
// all.
TEST_F(SiteTest, PingReadsWithoutAToken) {
    EXPECT_TRUE(api_.ping());
    EXPECT_FALSE(site_.calls_to("/api/v1/durum").front().header("Authorization"));
}

TEST_F(SiteTest, EveryCallThatNeedsASessionRefusesAMissingOrUnknownToken) {
    // A 48-character token that the site never issued.
    const std::string unknown(48, 'x');
    EXPECT_EQ(api_.me(unknown).error(), CoreError::unauthorized());
    EXPECT_EQ(api_.web_ticket(unknown).error(), CoreError::unauthorized());
    EXPECT_EQ(api_.download_info(1, unknown).error(), CoreError::unauthorized());
    EXPECT_EQ(api_.fetch_torrent(1, unknown).error(), CoreError::unauthorized());
    EXPECT_EQ(api_.logout(unknown).error(), CoreError::unauthorized());

    // Raw requests without any header get 401 with code token_missing in the body, which sets an
    // absent token apart from an unknown one.
    for (const char* path : {"/api/v1/ben", "/api/v1/indir/1", "/api/v1/indir/1/torrent"}) {
        const auto answer = web_.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401) << path;
        EXPECT_NE(answer->body.find(R"("code":"token_missing")"), std::string::npos) << answer->body;
    }
    // A token the site did issue, sent under the Basic scheme, is still refused with 401.
    const auto basic =
        web_.Get("/api/v1/ben", {{"Authorization", "Basic " + site_.accounts().issue_token()}});
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->status, 401);
}

TEST_F(SiteTest, SignOutEndsTheToken) {
    const auto token = site_.accounts().issue_token();
    ASSERT_TRUE(api_.me(token));
    // The message part runs only when the check fails; it calls logout again to print that call's
    // error.
    EXPECT_TRUE(api_.logout(token)) << api_.logout(token).error().debug();
    // After logout, the same token is treated like one that was never issued.
    EXPECT_EQ(api_.me(token).error(), CoreError::unauthorized());
}

TEST_F(SiteTest, DownloadRecordsOfATorrentGameAndOfAnotherKind) {
    const auto token = site_.accounts().issue_token();
    const auto torrent = api_.download_info(1, token);
    ASSERT_TRUE(torrent) << torrent.error().debug();
    EXPECT_EQ(torrent->id, 1U);
    EXPECT_EQ(torrent->kind, "torrent");
    EXPECT_EQ(torrent->game, "Kale Savaşı: Dönüş");
    EXPECT_EQ(torrent->game_slug, "kale-savasi-donus");
    EXPECT_EQ(torrent->size_mb, 1U);

    const auto other = api_.download_info(3, token);
    ASSERT_TRUE(other) << other.error().debug();
    EXPECT_EQ(other->kind, "direct");
    EXPECT_TRUE(other->url.has_value());
    // Asking a direct download for its torrent file comes back as an API error carrying the site's
    // message.
    EXPECT_EQ(api_.fetch_torrent(3, token).error(), CoreError::api("Bu indirmenin torrent dosyası yok."));

    EXPECT_EQ(api_.download_info(99, token).error(), CoreError::api("İndirme bulunamadı."));
    EXPECT_EQ(api_.fetch_torrent(99, token).error(), CoreError::api("İndirme bulunamadı."));
    // Id 0, a non-number, an extra segment and an unknown route all give 404 even with a valid
    // token.
    for (const char* path : {"/api/v1/indir/0", "/api/v1/indir/abc", "/api/v1/indir/1/x", "/api/v1/yok"}) {
        const auto answer = web_.Get(path, {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << path;
    }
}

TEST_F(SiteTest, AWebTicketOpensAWebSessionOnceAndReturnsToALocalPath) {
    const auto token = site_.accounts().issue_token();
    const auto ticket = api_.web_ticket(token);
    ASSERT_TRUE(ticket) << ticket.error().debug();
    EXPECT_EQ(ticket->url, site_.url() + "/oturum");
    EXPECT_GT(ticket->expires_in, 0U);

    // The address as the launcher builds it, its return path encoded.
    const std::string path = "/oturum?bilet=" + ticket->ticket + "&sonra=/kitaplik%3Fsekme%3D2";
    const auto opened = web_.Get(path.c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 302);
    EXPECT_EQ(opened->get_header_value("Location"), "/kitaplik?sekme=2");
    const auto cookie = opened->get_header_value("Set-Cookie");
    // rfind with position 0 returning 0 is a starts-with check on the cookie.
    ASSERT_EQ(cookie.rfind("mervak_oturum=", 0), 0U) << cookie;

    // The session's pages know the user; pages without it do not.
    const auto library = web_.Get("/kitaplik", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(library);
    EXPECT_NE(library->body.find(R"(data-web-user="deneme")"), std::string::npos);
    EXPECT_EQ(web_.Get("/kitaplik")->body.find("data-web-user"), std::string::npos);

    // Reusing a ticket already spent gives 403, and so does a ticket that was never issued.
    EXPECT_EQ(web_.Get(path.c_str())->status, 403);
    EXPECT_EQ(web_.Get("/oturum?bilet=yok&sonra=/")->status, 403);

    // A protocol-relative, backslash-encoded, absolute or empty return path each falls back to
    // "/". A fresh ticket is taken for each try because each ticket opens only one session.
    for (const char* next : {"//baska.example/", "/%5Cbaska.example", "https://baska.example/", ""}) {
        const auto fresh = api_.web_ticket(token).value();
        const auto away = web_.Get(("/oturum?bilet=" + fresh.ticket + "&sonra=" + next).c_str());
        ASSERT_TRUE(away);
        EXPECT_EQ(away->get_header_value("Location"), "/") << next;
    }
}

TEST_F(SiteTest, PagesCarryWhatTheBridgeScriptLooksFor) {
    // Each page must carry the links and data attributes listed for it, plus the markers that
    // every page carries.
    const std::map<std::string, std::vector<std::string>> wanted = {
        {"/", {R"(href="/giris")", R"(href="/kayit")", R"(href="/kitaplik")", R"(href="/oyun/yildiz-yolu")"}},
        {"/oyun/yildiz-yolu", {R"(data-app-download="2")", R"(data-app-download="3")", "mervak://indir/2"}},
        {"/kitaplik",
         {"data-app-downloads", "data-app-folder", "data-app-pick-folder",
          R"(href="/" id="cikis" data-app-logout)"}},
        {"/giris", {"Giriş yap"}},
        {"/kayit", {"Kayıt ol"}},
    };
    for (const auto& [path, parts] : wanted) {
        const auto page = web_.Get(path.c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << path;
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        for (const auto& part : parts) {
            EXPECT_NE(page->body.find(part), std::string::npos) << path << ": " << part;
        }
        for (const char* common : {"data-browser-only", "data-app-only", "/_test/loaded?path="}) {
            EXPECT_NE(page->body.find(common), std::string::npos) << path << ": " << common;
        }
    }
    // Both an unknown game slug and an unknown page give 404.
    EXPECT_EQ(web_.Get("/oyun/yok")->status, 404);
    EXPECT_EQ(web_.Get("/yok")->status, 404);
}

}  // namespace
}  // namespace mervak::test
