// The sign-in, session and settings commands against the fake site, with
// the real Secret Service holding the session.
#include "shell/commands/session_commands.h"

#include <gtest/gtest.h>

#include "core/log/filter.h"
#include "fixture.h"
#include "shell/commands/settings_commands.h"
#include "tests/support/captured_log.h"
#include "tests/support/private_keyring.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;

// Failures are compared by their debug text, so one string covers both the error kind and its
// message.
std::string error_of(const Status& s) {
    return s ? "ok" : s.error().debug();
}
template <typename T>
std::string error_of(const Result<T>& r) {
    return r ? "ok" : r.error().debug();
}

// The stored credential as a fresh start would read it.
bool keyring_holds_token() {
    // A new load reads the keyring itself rather than the running state, so it shows what a
    // restart would find.
    return TokenStore::load().has_token();
}

TEST_F(LauncherTest, StatusReadsWithoutStartingTheEngine) {
    const auto status = commands::status(*state_);
    EXPECT_EQ(status.serialize().dump(),
              nlohmann::ordered_json({{"app", true},
                                      {"signed_in", false},
                                      {"app_version", "1.0.0"},
                                      {"download_dir", settings_.download_dir.string()},
                                      {"active_downloads", 0},
                                      {"memory_only", false}})
                  .dump());
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    // Status must not create the download folder.
    EXPECT_FALSE(std::filesystem::exists(settings_.download_dir));
}

TEST_F(LauncherTest, SignInCompletesOnlyWithTheNewestPendingState) {
    auto first = commands::begin_login(*state_);
    auto second = commands::begin_login(*state_);
    ASSERT_TRUE(first && second);
    const std::string code = random_token();
    // The first address no longer completes, and the attempt uses up the second.
    EXPECT_EQ(error_of(commands::complete_login(*state_, code, query_value(*first, "durum"))), "BadLink");
    EXPECT_EQ(error_of(commands::complete_login(*state_, code, query_value(*second, "durum"))),
              "Api(\"Bekleyen bir giriş isteği yok. Tekrar dene.\")");
    // Neither rejected attempt reached the site's token exchange.
    EXPECT_EQ(calls("/api/v1/jeton"), 0);

    auto third = commands::begin_login(*state_);
    auto user = commands::complete_login(*state_, allowed_code(*third), query_value(*third, "durum"));
    ASSERT_TRUE(user) << user.error().debug();
    EXPECT_EQ(user->username, "deneme");
    EXPECT_TRUE(commands::status(*state_).signed_in);
    EXPECT_TRUE(keyring_holds_token());
    const auto exchange = site_->calls_to("/api/v1/jeton").back();
    // The exchange sends the newest pending state in its JSON body.
    EXPECT_EQ(nlohmann::json::parse(exchange.body)["state"], query_value(*third, "durum"));

    EXPECT_EQ(error_of(commands::logout(*state_)), "ok");
    EXPECT_FALSE(commands::status(*state_).signed_in);
    EXPECT_FALSE(keyring_holds_token());
    EXPECT_EQ(calls("/api/v1/cikis"), 1);
    // Signed out already, with no entry left: nothing fails.
    EXPECT_EQ(error_of(commands::logout(*state_)), "ok");
}

TEST_F(LauncherTest, CompletionFailuresUseUpThePendingSignIn) {
    struct Case {
        const char* description;
        bool upper_case_state;
        bool site_down;
        std::string expected;
    };
    const Case cases[] = {
        {"upper-case state", true, false, "BadLink"},
        {"exchange cannot reach the site", false, true, "Network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        if (c.site_down) {
            // The discard port: nothing listens.
            ASSERT_TRUE(state_->apply_settings([](Settings& s) { s.server = "http://127.0.0.1:9"; }));
        }
        auto address = commands::begin_login(*state_);
        ASSERT_TRUE(address);
        std::string state_text = query_value(*address, "durum");
        if (c.upper_case_state) {
            for (auto& ch : state_text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(error_of(commands::complete_login(*state_, random_token(), state_text)), c.expected);
        // Whatever the first attempt's failure, the pending sign-in is gone, so even the correct
        // state then finds nothing.
        EXPECT_EQ(error_of(commands::complete_login(*state_, random_token(), query_value(*address, "durum"))),
                  "Api(\"Bekleyen bir giriş isteği yok. Tekrar dene.\")");
    }
    // The upper-case state is rejected before any request, and the site-down round sends its
    // exchange to port 9 instead of the test site.
    EXPECT_EQ(calls("/api/v1/jeton"), 0);
}

TEST_F(LauncherTest, CancelLoginLeavesNothingToComplete) {
    auto address = commands::begin_login(*state_);
    ASSERT_TRUE(address);
    commands::cancel_login(*state_);
    // A second cancel with nothing pending is allowed and changes nothing.
    commands::cancel_login(*state_);
    EXPECT_EQ(error_of(commands::complete_login(*state_, random_token(), query_value(*address, "durum"))),
              "Api(\"Bekleyen bir giriş isteği yok. Tekrar dene.\")");
}

TEST_F(LauncherTest, MeClearsTheSessionOnlyWhenTheServerRefusesTheToken) {
    // Without a session the command fails before any request is sent.
    EXPECT_EQ(error_of(commands::me(*state_)), "Unauthorized");
    EXPECT_EQ(calls("/api/v1/ben"), 0);

    struct Case {
        const char* description;
        int status;
        std::string body;
        std::string expected;
        bool session_kept;
    };
    const Case cases[] = {
        {"accepted", 200, R"({"user":{"id":7,"username":"ayse","display_name":"A","email":"e","role":"r"}})",
         "ok", true},
        {"token_invalid", 401, R"({"error":"x","code":"token_invalid"})", "Unauthorized", false},
        {"token_missing", 401, R"({"error":"x","code":"token_missing"})", "Unauthorized", false},
        {"401 without an error object", 401, "yok", "Unauthorized", false},
        {"401 with another code", 401, R"({"error":"Yasak","code":"banned"})", "Api(\"Yasak\")", true},
        {"server error", 500, R"({"error":"Bakım"})", "Api(\"Bakım\")", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Signing in again each round is needed because the refusing rounds clear the session.
        sign_in();
        // The site answers the profile request with this status and body instead of its real
        // handler.
        site_->set_fault("/api/v1/ben", Fault::answer(c.status, c.body));
        EXPECT_EQ(error_of(commands::me(*state_)), c.expected);
        EXPECT_EQ(state_->session().has_token(), c.session_kept);
        EXPECT_EQ(keyring_holds_token(), c.session_kept);
    }
}

TEST_F(LauncherTest, MeAndLogoutWhenTheSiteIsDown) {
    sign_in();
    ASSERT_TRUE(state_->apply_settings([](Settings& s) { s.server = "http://127.0.0.1:9"; }));
    EXPECT_EQ(error_of(commands::me(*state_)), "Network");
    EXPECT_TRUE(state_->session().has_token());
    // Logout succeeds locally even though the server cannot be told, and it clears both memory and
    // keyring.
    EXPECT_EQ(error_of(commands::logout(*state_)), "ok");
    EXPECT_FALSE(state_->session().has_token());
    EXPECT_FALSE(keyring_holds_token());
}

// With the keyring locked the stored entry cannot be deleted: the server
// session still ends and this run is signed out, but the answer is the
// Keyring error, with a warning in the log, never a sign-out that the next
// start silently undoes.
TEST_F(LauncherTest, LogoutWithTheKeyringLockedReportsTheEntryKept) {
    if (!in_private_keyring()) {
        // Outside a private keyring the case reruns inside one and checks only that run's exit
        // status. The body below runs only there.
        EXPECT_EQ(rerun_in_private_keyring(), 0);
        return;
    }
    sign_in();
    ASSERT_TRUE(keyring_holds_token());
    ASSERT_TRUE(lock_keyring());
    auto log = std::make_shared<CapturedLog>();
    // The captured log takes warnings and above while the installation lives.
    const auto installation = log::install(*log::Filter::parse("warn"), log);

    EXPECT_EQ(error_of(commands::logout(*state_)), "Keyring");
    EXPECT_EQ(calls("/api/v1/cikis"), 1);
    EXPECT_FALSE(commands::status(*state_).signed_in);
    // A next start finds the entry, locked.
    EXPECT_TRUE(TokenStore::load().is_memory_only());
    // The warning is polled before it is read, then required to be the only line.
    ASSERT_TRUE(wait_until([&] { return !log->lines().empty(); }));
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(
        lines[0].find(" WARN mervak_launcher::commands: oturum jetonu anahtar zincirinden silinemedi: "),
        std::string::npos)
        << lines[0];
}

TEST_F(LauncherTest, WebSessionAddressKeepsOnlyAPlainReturnPath) {
    // Without a session no ticket is requested.
    EXPECT_EQ(error_of(commands::web_session_url(*state_, std::nullopt)), "Unauthorized");
    EXPECT_EQ(calls("/api/v1/web-bilet"), 0);
    sign_in();
    const std::string base = site_->url() + "/oturum?bilet=";
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/"},
        {"/kitaplik?sirala=ad", "/kitaplik%3Fsirala%3Dad"},
        {"//baska.example/x", "/"},
        {"kitaplik", "/"},
        {"/" + std::string(510, 'a'), "/" + std::string(510, 'a')},
        {"/" + std::string(511, 'a'), "/"},
        {"/oyun listesi/ü", "/oyun%20listesi/%C3%BC"},
    };
    for (const auto& [next, path] : cases) {
        auto address = commands::web_session_url(*state_, next);
        ASSERT_TRUE(address) << address.error().debug();
        // The ticket is a new one each time.
        ASSERT_TRUE(address->starts_with(base)) << *address;
        // 7 is the length of "&sonra=", so the rest is the encoded return path.
        EXPECT_EQ(address->substr(address->find("&sonra=") + 7), path) << next.value_or("(none)");
    }
}

TEST_F(LauncherTest, SetServerSavesTheTrimmedTextAndSignsOut) {
    sign_in();
    // Surrounding spaces are trimmed but the trailing slash is kept.
    ASSERT_TRUE(commands::set_server(app(), *state_, "  " + site_->url() + "/  "));
    EXPECT_EQ(state_->settings().server, site_->url() + "/");
    EXPECT_EQ(Settings::load().server, site_->url() + "/");
    EXPECT_FALSE(state_->session().has_token());
    EXPECT_FALSE(keyring_holds_token());
    // The same address again still signs out.
    sign_in();
    ASSERT_TRUE(commands::set_server(app(), *state_, site_->url() + "/"));
    EXPECT_FALSE(commands::status(*state_).signed_in);
    // Changing the server signs out locally without any logout request to the site, even when the
    // address is the same.
    EXPECT_EQ(calls("/api/v1/cikis"), 0);
}

TEST_F(LauncherTest, FailedSetServerChangesNothing) {
    ASSERT_TRUE(commands::set_server(app(), *state_, site_->url()));
    sign_in();
    const Settings before = state_->settings();
    const auto api_before = state_->api();
    EXPECT_EQ(error_of(commands::set_server(app(), *state_, "http://site.example")),
              "BadServer(\"yalnızca https adresleri kullanılabilir\")");
    EXPECT_EQ(state_->settings(), before);
    // The api client is compared by pointer, so a rejected address must not replace it.
    EXPECT_EQ(state_->api(), api_before);
    EXPECT_TRUE(state_->session().has_token());

    // A settings file that cannot be written.
    std::filesystem::remove_all(config_dir());
    // A file where the config directory should be makes saving fail, and nothing may change.
    write_file(config_dir(), "bir dosya");
    const auto failed = commands::set_server(app(), *state_, "https://yeni.example");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::BadPath);
    EXPECT_EQ(state_->settings(), before);
    EXPECT_TRUE(state_->session().has_token());
}

TEST_F(LauncherTest, SetDownloadDir) {
    const auto blank = commands::set_download_dir(*state_, "   ");
    EXPECT_EQ(error_of(blank), "BadPath(\"klasör seçilmemiş\")");
    EXPECT_EQ(commands::status(*state_).download_dir, settings_.download_dir.string());

    const auto chosen = home_.path() / "yeni klasör";
    // Spaces and the newline around the text are trimmed, and the folder is created on save.
    auto saved = commands::set_download_dir(*state_, " " + chosen.string() + "\n");
    ASSERT_TRUE(saved) << saved.error().debug();
    EXPECT_EQ(*saved, chosen.string());
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
    EXPECT_EQ(commands::status(*state_).download_dir, chosen.string());
    EXPECT_EQ(Settings::load().download_dir, chosen);
}

TEST_F(LauncherTest, SettingsRecordKeepsItsFieldOrder) {
    auto record = settings_record(state_->settings());
    ASSERT_TRUE(record);
    std::vector<std::string> keys;
    for (const auto& item : record->items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"server", "download_dir", "device_id", "device_name",
                                              "upload_limit_kb", "keep_seeding"}));
    Settings odd = state_->settings();
    // The byte 0xff is not valid UTF-8, so no record can be built for this path.
    odd.download_dir = std::string("/tmp/\xff");
    EXPECT_FALSE(settings_record(odd));
}

}  // namespace
}  // namespace mervak::test
