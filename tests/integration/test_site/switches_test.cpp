// Failure answers and the site going down, switched from C++ and through the
// control paths.
#include <chrono>
#include <optional>
#include <thread>

#include "fixture.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using namespace std::chrono_literals;

TEST_F(SiteTest, FailureAnswersReachTheLauncherAsTheirErrors) {
    const auto token = site_.accounts().issue_token();
    const struct {
        Fault fault;
        CoreError error;
    } cases[] = {
        {Fault::unauthorized(), CoreError::unauthorized()},
        {Fault::update_required("http://127.0.0.1:8099/uygulama"),
         CoreError::update_required("http://127.0.0.1:8099/uygulama")},
        {Fault::rate_limited(12), CoreError::rate_limited(12)},
        {Fault::server_error(), CoreError::api("Sunucuda bir hata oluştu.")},
        {Fault::answer(401, ""), CoreError::unauthorized()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.debug());
        site_.set_fault("/api/v1/ben", c.fault);
        EXPECT_EQ(api_.me(token).error(), c.error);
        EXPECT_TRUE(api_.ping()) << "only the path of the fault fails";
        site_.clear_faults();
        EXPECT_TRUE(api_.me(token));
    }
}

TEST_F(SiteTest, AFaultCanApplyOnceOrToEveryPathUnderAPrefix) {
    const auto token = site_.accounts().issue_token();
    site_.set_fault("/api/v1/ben", Fault::server_error().once());
    EXPECT_FALSE(api_.me(token));
    EXPECT_TRUE(api_.me(token));

    site_.set_fault("/api/v1/*", Fault::rate_limited(5));
    EXPECT_EQ(api_.ping().error(), CoreError::rate_limited(5));
    EXPECT_EQ(api_.download_info(1, token).error(), CoreError::rate_limited(5));
    EXPECT_EQ(web_.Get("/kitaplik")->status, 200);
    // The fault set last wins.
    site_.set_fault("/api/v1/durum", Fault::unauthorized());
    EXPECT_EQ(api_.ping().error(), CoreError::unauthorized());
}

TEST_F(SiteTest, ASlowAnswerRunsIntoTheClientsTimeLimit) {
    site_.set_fault("/api/v1/durum", Fault::slow(3s));
    const auto impatient = client({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    EXPECT_EQ(impatient.ping().error(), CoreError::network());
    site_.clear_faults();
    EXPECT_TRUE(impatient.ping());
}

TEST_F(SiteTest, FaultsSwitchedThroughTheControlPath) {
    const auto set = web_.Post("/_test/faults",
                               R"({"path":"/api/v1/durum","kind":"update_required",)"
                               R"("download_url":"http://127.0.0.1:8099/yeni","times":2})",
                               "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(api_.ping().error(), CoreError::update_required("http://127.0.0.1:8099/yeni"));
    EXPECT_EQ(api_.ping().error(), CoreError::update_required("http://127.0.0.1:8099/yeni"));
    EXPECT_TRUE(api_.ping());

    ASSERT_EQ(web_.Post("/_test/faults", R"({"path":"*","kind":"answer","status":503,"body":"{}"})",
                        "application/json")
                  ->status,
              200);
    EXPECT_EQ(api_.ping().error(), CoreError::api("Bilinmeyen bir hata oluştu."));
    EXPECT_EQ(web_.Get("/")->status, 503);
    ASSERT_EQ(web_.Delete("/_test/faults")->status, 200);
    EXPECT_TRUE(api_.ping());

    for (const char* unreadable :
         {"", "{}", R"({"path":"*","kind":"nope"})", R"({"path":"*","kind":"slow"})"}) {
        EXPECT_EQ(web_.Post("/_test/faults", unreadable, "application/json")->status, 400) << unreadable;
    }
}

TEST_F(SiteTest, ADownSiteRefusesConnectionsUntilItComesUp) {
    site_.go_down();
    EXPECT_FALSE(site_.is_up());
    EXPECT_EQ(api_.ping().error(), CoreError::network());
    site_.come_up();
    EXPECT_TRUE(api_.ping());

    // From outside: down now, up again after the pause.
    const auto down = web_.Post("/_test/down", R"({"ms":1500})", "application/json");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 200);
    EXPECT_EQ(api_.ping().error(), CoreError::network());
    EXPECT_TRUE(wait_until([&] { return static_cast<bool>(api_.ping()); }, std::chrono::seconds(30)));
}

TEST_F(SiteTest, GoingDownCutsAnAnswerThatIsKeptWaiting) {
    site_.set_fault("/api/v1/durum", Fault::slow(std::chrono::minutes(5)));
    std::optional<Result<Ping>> answer;
    std::thread waiting([&] { answer = api_.ping(); });
    ASSERT_TRUE(wait_until([&] { return !site_.calls_to("/api/v1/durum").empty(); }));
    site_.go_down();
    waiting.join();
    EXPECT_EQ(answer->error(), CoreError::network());
}

TEST_F(SiteTest, ResetForgetsTokensFaultsAndTheRecord) {
    const auto token = site_.accounts().issue_token();
    site_.set_fault("/api/v1/durum", Fault::server_error());
    ASSERT_EQ(web_.Post("/_test/reset", "", "application/json")->status, 200);
    EXPECT_TRUE(site_.calls().empty());
    EXPECT_TRUE(api_.ping());
    EXPECT_EQ(api_.me(token).error(), CoreError::unauthorized());

    const auto issued = web_.Post("/_test/token", "", "application/json");
    ASSERT_TRUE(issued);
    const auto fresh = nlohmann::json::parse(issued->body).at("token").get<std::string>();
    EXPECT_TRUE(api_.me(fresh));
}

}  // namespace
}  // namespace mervak::test
