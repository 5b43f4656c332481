// The sign-in exchange: authorisation page, allow page, code exchange.
#include <regex>

#include "core/signin/deeplink.h"
#include "core/signin/token_store.h"
#include "fixture.h"

namespace mervak::test {
namespace {

PendingLogin new_pending() {
    return {random_token(), random_token()};
}

TEST_F(SiteTest, TheAllowPageGivesACodeThatTheRightVerifierExchangesForAToken) {
    const auto pending = new_pending();
    const auto page = allow(pending);
    const auto [code, state] = auth_attributes(page);
    EXPECT_EQ(state, pending.state);
    EXPECT_TRUE(check_callback(pending.state, code, state)) << code;

    // The same pair as a link for a browser outside the launcher.
    static const std::regex link(R"re(href="(mervak://yetki\?[^"]*)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, link)) << page;
    const auto callback = parse_auth_callback(unescape_html(m[1]));
    ASSERT_TRUE(callback) << callback.error().debug();
    EXPECT_EQ(callback->code, code);
    EXPECT_EQ(callback->state, state);

    const auto result = api_.exchange_login_code(code, pending.state, pending.verifier);
    ASSERT_TRUE(result) << result.error().debug();
    EXPECT_TRUE(is_valid_token(result->token)) << result->token;
    EXPECT_EQ(result->user.username, "deneme");
    EXPECT_EQ(result->user.display_name, "Deneme Oyuncu");
    EXPECT_TRUE(result->expires_at.has_value());

    const auto me = api_.me(result->token);
    ASSERT_TRUE(me) << me.error().debug();
    EXPECT_EQ(*me, result->user);
}

TEST_F(SiteTest, TheExchangeRefusesAWrongVerifierStateOrCodeAndEveryCodeIsUsedOnce) {
    struct Case {
        const char* what;
        bool wrong_code, wrong_state, wrong_verifier;
        const char* message;
    };
    const Case cases[] = {
        {"verifier", false, false, true, "Giriş doğrulanamadı."},
        {"state", false, true, false, "Giriş isteği eşleşmedi."},
        {"code", true, false, false, "Giriş kodu geçersiz ya da kullanılmış."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pending = new_pending();
        const auto code = auth_attributes(allow(pending)).first;
        const auto refused = api_.exchange_login_code(c.wrong_code ? random_token() : code,
                                                      c.wrong_state ? random_token() : pending.state,
                                                      c.wrong_verifier ? random_token() : pending.verifier);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), CoreError::api(c.message));

        // A refused attempt used the code up: the right values come too late.
        // An unknown code used nothing.
        const auto again = api_.exchange_login_code(code, pending.state, pending.verifier);
        if (c.wrong_code) {
            EXPECT_TRUE(again) << again.error().debug();
        } else {
            ASSERT_FALSE(again);
            EXPECT_EQ(again.error(), CoreError::api("Giriş kodu geçersiz ya da kullanılmış."));
        }
    }

    // A code is good for one exchange only.
    const auto second = new_pending();
    const auto second_code = auth_attributes(allow(second)).first;
    ASSERT_TRUE(api_.exchange_login_code(second_code, second.state, second.verifier));
    EXPECT_EQ(api_.exchange_login_code(second_code, second.state, second.verifier).error(),
              CoreError::api("Giriş kodu geçersiz ya da kullanılmış."));
}

TEST_F(SiteTest, TheAuthorisationPageRefusesAStateOrChallengeThatIsNotLowerCaseHex) {
    const std::string good = random_token();
    for (const auto& [state, challenge] : {std::pair{good.substr(1), good},
                                           {good, good + "0"},
                                           {std::string(64, 'A'), good},
                                           {good, std::string()}}) {
        const auto page = web_.Get(("/uygulama/yetkilendir?durum=" + state + "&dogrulama=" + challenge +
                                    "&cihaz=x&cihaz_id=y&surum=1.0.0")
                                       .c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 400) << state << " " << challenge;
    }
    const auto allowed = web_.Post("/uygulama/izin", httplib::Params{{"durum", good}, {"dogrulama", "x"}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 400);
}

// The real site's authorisation page is reached by a user signed in on the
// site; the test site, which has no sign-in form, opens the browser's web
// session on that page. The pages after "İzin ver" then name the user where
// they offered "Giriş yap".
TEST_F(SiteTest, TheAuthorisationPageSignsTheBrowserInOnTheSite) {
    ASSERT_NE(web_.Get("/")->body.find(R"(href="/giris")"), std::string::npos);
    const auto address = authorize_url(settings(), new_pending());
    ASSERT_TRUE(address) << address.error().debug();
    const std::string path = address->substr(site_.url().size());
    const auto page = web_.Get(path.c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto cookie = page->get_header_value("Set-Cookie");
    ASSERT_EQ(cookie.rfind("mervak_oturum=", 0), 0U) << cookie;
    const httplib::Headers session = {{"Cookie", cookie.substr(0, cookie.find(';'))}};

    // "İzin ver", from the same browser.
    const auto allowed =
        web_.Post("/uygulama/izin", session, "durum=" + random_token() + "&dogrulama=" + random_token(),
                  "application/x-www-form-urlencoded");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
    EXPECT_NE(allowed->body.find(R"(data-web-user="deneme")"), std::string::npos) << allowed->body;
    for (const char* signed_in : {"/", "/kitaplik", "/oyun/yildiz-yolu"}) {
        const auto answer = web_.Get(signed_in, session);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->body.find(R"(data-web-user="deneme")"), std::string::npos) << signed_in;
        EXPECT_NE(answer->body.find("Deneme Oyuncu"), std::string::npos) << signed_in;
        EXPECT_EQ(answer->body.find("Giriş yap"), std::string::npos) << signed_in;
    }
    // A browser signed in already keeps its session.
    const auto again = web_.Get(path.c_str(), session);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->has_header("Set-Cookie"));
}

TEST_F(SiteTest, AnExchangeBodyWithoutItsThreeTextsIsRefused) {
    for (const char* body :
         {"", "[]", R"({"code":"a","state":"b"})", R"({"code":"a","state":"b","verifier":1})"}) {
        const auto answer = web_.Post("/api/v1/jeton", body, "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << body;
        EXPECT_EQ(error_from_response(400, answer->body), CoreError::api("Giriş isteği eksik.")) << body;
    }
}

}  // namespace
}  // namespace mervak::test
