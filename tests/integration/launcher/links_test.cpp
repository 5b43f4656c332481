// Links dispatched without a window: what each kind of link reports to the
// pages, and which texts count as links at all.
#include "shell/links.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/commands/session_commands.h"
#include "shell/return_path.h"
#include "webview/services/link_service.h"

namespace mervak::test {
namespace {

using nlohmann::json;

// Builds expected notice payloads through the shell's own function, so each check compares the
// whole JSON value the pages would receive.
json notice(const char* message, bool error) {
    return shell::notice(message, error);
}

// Puts the code in "kod" and the state in "durum", the key the fixture's query_value reads back
// from an authorisation address.
std::string link_for(const std::string& code, const std::string& state) {
    return "mervak://yetki?kod=" + code + "&durum=" + state;
}

TEST_F(LauncherTest, SignInLinks) {
    const std::string code = random_token();
    // Nothing pending.
    shell::handle_deep_link(app(), link_for(code, random_token()));
    EXPECT_EQ(wait_for_events(1),
              (std::vector<Event>{{"mervak://notice", notice("Bekleyen bir giriş isteği yok.", true)}}));

    // A state of another sign-in ends the pending one.
    auto address = shell::commands::begin_login(*state_);
    ASSERT_TRUE(address);
    // The same mismatched link goes out twice: the first delivery answers that the request did not
    // match, and the second finds nothing pending. That shows the mismatch used up the pending
    // sign-in.
    const std::string wrong = link_for(code, random_token());
    shell::handle_deep_link(app(), wrong);
    // Events build up across the whole case, so each wait for a higher count keeps deliveries in
    // order before the next link is sent.
    wait_for_events(2);
    shell::handle_deep_link(app(), wrong);
    auto seen = wait_for_events(3);
    EXPECT_EQ(seen[1].second, notice("Giriş isteği eşleşmedi. Tekrar dene.", true));
    EXPECT_EQ(seen[2].second, notice("Bekleyen bir giriş isteği yok.", true));

    // The matching link signs in, greets and opens the web session.
    address = shell::commands::begin_login(*state_);
    // allowed_code issues a code for this address's "durum" and "dogrulama", so the exchange the
    // link starts succeeds at the site.
    shell::handle_deep_link(app(), link_for(allowed_code(*address), query_value(*address, "durum")));
    seen = wait_for_events(4);
    EXPECT_EQ(seen[3].second, notice("Hoş geldin, Deneme Oyuncu", false));
    EXPECT_TRUE(state_->session().has_token());
    // The web-ticket request is polled. The single exchange call is read at once and shows the two
    // earlier mismatched links never reached the site.
    EXPECT_TRUE(wait_until([&] { return calls("/api/v1/web-bilet") == 1; }));
    EXPECT_EQ(calls("/api/v1/jeton"), 1);
}

TEST_F(LauncherTest, SignInLinkWithUpperCaseStateIsNoLink) {
    auto address = shell::commands::begin_login(*state_);
    std::string state_text = query_value(*address, "durum");
    for (auto& c : state_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    shell::handle_deep_link(app(), link_for(random_token(), state_text));
    // An absence cannot be waited for, so the case sleeps a fixed 300 ms before checking that no
    // event arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(events().empty());
    // The pending sign-in is untouched.
    EXPECT_TRUE(state_->take_pending_login());
}

TEST_F(LauncherTest, DownloadLinkWithoutSessionAsksForSignIn) {
    auto earlier = shell::commands::begin_login(*state_);
    shell::handle_deep_link(app(), "mervak://indir/42");
    const auto seen = wait_for_events(2);
    ASSERT_EQ(seen[0].first, "mervak://open-login");
    ASSERT_TRUE(seen[0].second.is_string());
    const std::string fresh = seen[0].second.get<std::string>();
    EXPECT_TRUE(fresh.starts_with(site_->url() + "/uygulama/yetkilendir?durum=")) << fresh;
    // The download link starts a new sign-in whose state differs from the earlier pending one,
    // which it replaces.
    EXPECT_NE(query_value(fresh, "durum"), query_value(*earlier, "durum"));
    EXPECT_EQ(seen[1], Event("mervak://notice", notice("Önce giriş yapmalısın.", true)));
    // Only the fresh sign-in can complete.
    EXPECT_EQ(state_->take_pending_login()->state, query_value(fresh, "durum"));
}

TEST_F(LauncherTest, DownloadLinkFailureIsANotice) {
    sign_in();
    // The site has no games unless a case lists some, so game 42 cannot be found and the failure
    // arrives as an error notice.
    shell::handle_deep_link(app(), "mervak://indir/42");
    EXPECT_EQ(wait_for_events(1)[0], Event("mervak://notice", notice("İndirme bulunamadı.", true)));
}

TEST_F(LauncherTest, LibraryLinkOpensTheDownloads) {
    shell::handle_deep_link(app(), "mervak://kitaplik");
    // Read without waiting: the library link's event is already recorded when handle_deep_link
    // returns.
    EXPECT_EQ(events(), (std::vector<Event>{{"mervak://open-downloads", nullptr}}));
}

TEST_F(LauncherTest, ArgumentScanAndLinkEvents) {
    struct Case {
        const char* description;
        std::function<void()> deliver;
        std::size_t opened;  // "mervak://open-downloads" events expected
    };
    const Case cases[] = {
        {"program path and other arguments are skipped",
         [&] {
             shell::handle_deep_link_args(app(),
                                          {"mervak://kitaplik", "--x", "kitaplik", "mervak:/kitaplik"});
         },
         1},
        {"scheme in any letter case",
         [&] {
             shell::handle_deep_link_args(app(),
                                          {"/usr/bin/mervak", "MERVAK://kitaplik", "Mervak://KITAPLIK"});
         },
         2},
        {"link event, each link once",
         [&] {
             // The same link twice gives two opens, so repeats within one delivery are not merged.
             webview::deliver_links(app(), {"mervak://kitaplik", "mervak://kitaplik"});
         },
         2},
        {"link event that is not an array",
         [&] { app().emit(webview::kLinksOpenedEvent, "mervak://kitaplik"); }, 0},
        {"link event with one bad element",
         [&] {
             // One element that is not a link rejects the whole payload, and even the valid first
             // link opens nothing.
             app().emit(webview::kLinksOpenedEvent, json::array({"mervak://kitaplik", "bir metin"}));
         },
         0},
        {"link event with a number",
         [&] {
             app().emit(webview::kLinksOpenedEvent, json::array({"mervak://kitaplik", 5}));
         },
         0},
    };
    // The listener the setup step subscribes.
    const auto id = app().listen(std::string(webview::kLinksOpenedEvent), [this](const json& payload) {
        shell::deep_link_url_listener(app(), payload);
    });
    // Events are cleared before each case, so each count covers only that case's delivery.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        {
            std::lock_guard lock(events_mutex_);
            events_.clear();
        }
        c.deliver();
        EXPECT_EQ(static_cast<std::size_t>(count_events(shell::kOpenDownloadsEvent)), c.opened);
    }
    // The shell is shared by every test in the program, so this listener must not outlive the
    // case.
    app().unlisten(id);
}

TEST(ReturnPath, EncodesEveryByteButTheKeptOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {" ", "%20"},
        {"?", "%3F"},
        {"ü", "%C3%BC"},
        {"aZ09-._~", "aZ09-._~"},
        {"=&#%", "%3D%26%23%25"},
    };
    for (const auto& [in, out] : cases) {
        // Letters, digits, '-', '.', '_', '~' and '/' stay as they are. Every other byte becomes
        // %XX in upper-case hex, one escape per UTF-8 byte, so "ü" gives %C3%BC.
        EXPECT_EQ(shell::encode_path(in), out) << in;
    }
}

TEST(Notice, KeysInOrderAndTextEscaped) {
    // nlohmann::json keeps object keys sorted, so "error" comes before "message" whatever order
    // the notice was built in.
    EXPECT_EQ(shell::notice("İndirme başladı.", false).dump(),
              R"({"error":false,"message":"İndirme başladı."})");
    EXPECT_EQ(shell::notice("a \"b\" \\ c", true).dump(), R"({"error":true,"message":"a \"b\" \\ c"})");
}

}  // namespace
}  // namespace mervak::test
