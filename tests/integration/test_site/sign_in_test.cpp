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
