// The record of the calls the site received and of its pages' load reports.
#include "fixture.h"

namespace mervak::test {
namespace {

TEST_F(SiteTest, EveryCallIsRecordedWithItsHeadersBodyAndAnswer) {
    const auto token = site_.accounts().issue_token();
    ASSERT_TRUE(api_.ping());
    ASSERT_TRUE(api_.me(token));
    EXPECT_FALSE(api_.exchange_login_code("kod", "durum", "dogrulayici"));
    ASSERT_EQ(web_.Get("/oyun/yildiz-yolu?kaynak=anasayfa&x=%20")->status, 200);

    const auto calls = site_.calls();
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[0].method, "GET");
    EXPECT_EQ(calls[0].path, "/api/v1/durum");
    EXPECT_EQ(calls[0].status, 200);
    EXPECT_EQ(calls[0].header("X-Mervak-App"), "1.0.0");
    EXPECT_EQ(calls[0].header("authorization"), std::nullopt);
    EXPECT_EQ(calls[0].header("User-Agent"), "MERVAK-Launcher/1.0.0");

    EXPECT_EQ(calls[1].path, "/api/v1/ben");
    EXPECT_EQ(calls[1].header("Authorization"), "Bearer " + token);

    EXPECT_EQ(calls[2].method, "POST");
    EXPECT_EQ(calls[2].path, "/api/v1/jeton");
    EXPECT_EQ(calls[2].status, 400);
    EXPECT_EQ(calls[2].header("Content-Type"), "application/json");
    EXPECT_EQ(calls[2].body, R"({"code":"kod","state":"durum","verifier":"dogrulayici"})");

    EXPECT_EQ(calls[3].path, "/oyun/yildiz-yolu");
    EXPECT_EQ(calls[3].query, "kaynak=anasayfa&x=%20");
    EXPECT_EQ(site_.calls_to("/api/v1/ben").size(), 1U);

    // The same record from outside; control calls are not in it.
    const auto listed = web_.Get("/_test/calls");
    ASSERT_TRUE(listed);
    EXPECT_EQ(nlohmann::json::parse(listed->body), to_json(calls));
    EXPECT_EQ(site_.calls().size(), 4U);

    ASSERT_EQ(web_.Delete("/_test/calls")->status, 200);
    EXPECT_TRUE(site_.calls().empty());
}

TEST_F(SiteTest, PageLoadReportsAreKept) {
    ASSERT_EQ(web_.Post("/_test/loaded?path=%2Fkitaplik%3Fa%3D1&ms=123.5", "", "text/plain")->status, 204);
    ASSERT_EQ(web_.Get("/_test/loaded?path=%2F&ms=7&history=2")->status, 204);
    const auto loads = site_.page_loads();
    ASSERT_EQ(loads.size(), 2U);
    EXPECT_EQ(loads[0].path, "/kitaplik?a=1");
    EXPECT_EQ(loads[0].page_ms, 123.5);
    EXPECT_EQ(loads[0].history, 0);
    EXPECT_EQ(loads[1].path, "/");
    EXPECT_EQ(loads[1].history, 2);
    EXPECT_LE(loads[0].site_ms, loads[1].site_ms);
    EXPECT_EQ(nlohmann::json::parse(web_.Get("/_test/loads")->body), to_json(loads));
    EXPECT_TRUE(site_.calls().empty());
}

}  // namespace
}  // namespace mervak::test
