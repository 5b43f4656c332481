// Signing in as a user does: through a "/giris" link of the site, through a
// download clicked while signed out, and a restart that keeps the session.
#include <filesystem>
#include <optional>

#include "flow_test.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using FlowSignIn = FlowTest;

// Every file of the profile that holds `secret`: settings, log, the web
// view's data and cache folders, the keyring's own (encrypted) files.
std::vector<std::string> files_holding(const std::filesystem::path& root, const std::string& secret) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && holds(read_file(entry.path()), secret)) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

TEST_F(FlowSignIn, ThroughTheSignInLinkKeepsTheTokenInTheSecretServiceOnly) {
    auto launcher = launch_and_sign_in();
    // Back on the page the sign-in started from, whose header now names the
    // user: the authorisation page is one of a user signed in on the site.
    run_in_page("/", "rapor('başlık: ' + document.querySelector('header nav').textContent);");
    const auto header = report("başlık: ");
    EXPECT_TRUE(holds(header, "Deneme Oyuncu")) << header;
    EXPECT_FALSE(holds(header, "Giriş yap")) << header;
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();

    const auto authorise = site_.calls_to("/uygulama/yetkilendir");
    ASSERT_EQ(authorise.size(), 1u);
    EXPECT_TRUE(holds(authorise[0].query, "cihaz_id=0123456789abcdef0123456789abcdef")) << authorise[0].query;
    EXPECT_TRUE(holds(authorise[0].query, "cihaz=deneme-makinesi")) << authorise[0].query;
    EXPECT_EQ(calls("/uygulama/izin"), 1);
    const auto exchange = site_.calls_to("/api/v1/jeton");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0].status, 200);

    const auto token = stored_token();
    ASSERT_TRUE(token);
    EXPECT_TRUE(site_.accounts().has_token(*token));
    // The window's storage is written as the window runs; it is read here
    // after the window has ended.
    launcher.reset();
    EXPECT_EQ(files_holding(profile(), *token), std::vector<std::string>{}) << log();
    EXPECT_EQ(stored_token(), token);
}

TEST_F(FlowSignIn, DownloadClickedWhileSignedOutStartsAfterTheSignInAndFinishes) {
    const auto& game = site_.catalogue().games().front();
    run_in_page("/", "location.href = '/oyun/" + game.slug + "';");
    run_in_page("/oyun/" + game.slug, "click('#indir-" + std::to_string(game.id) + "');");
    run_in_page("/uygulama/yetkilendir", "click('#izin-ver');");
    run_in_page(
        "/kitaplik",
        "wait_for(function () { return /Tamamlandı/.test(document.querySelector('.kx-item').textContent); },"
        " function () { rapor('kitaplık: ' + document.querySelector('[data-app-downloads]').textContent); "
        "});");
    auto launcher = launch();

    const auto library = report("kitaplık: ");
    EXPECT_TRUE(holds(library, game.title)) << library;
    std::string why;
    EXPECT_TRUE(wait_until([&] { return game_on_disk(game.id, &why); })) << why;

    // Refused while signed out without asking the site, started by itself
    // once signed in.
    const auto record = site_.calls_to("/api/v1/indir/" + std::to_string(game.id));
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].status, 200);
    EXPECT_TRUE(holds(record[0].header("authorization").value_or(""), *stored_token()));
    EXPECT_EQ(calls("/uygulama/izin"), 1);
    EXPECT_EQ(calls("/api/v1/indir/" + std::to_string(game.id) + "/torrent"), 1);
    EXPECT_EQ(log_count("giriş tamamlandı: deneme"), 1);
}

TEST_F(FlowSignIn, RestartKeepsTheSessionAndOpensTheWebSession) {
    launch_and_sign_in().reset();
    const auto token = stored_token();
    ASSERT_TRUE(token);
    site_.clear_calls();

    auto launcher = launch();
    // The window lands on the web-session address, which leads on to "/".
    std::optional<std::size_t> at;
    ASSERT_TRUE(wait_until([&] {
        const auto all = site_.calls();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].path == "/oturum") at = i;
            const bool web_page =
                all[i].path == "/" && holds(all[i].header("cookie").value_or(""), "mervak_oturum=");
            if (at && i > *at && web_page) return true;
        }
        return false;
    })) << log();
    const auto all = site_.calls();
    EXPECT_EQ(all[*at].status, 302);
    EXPECT_TRUE(holds(all[*at].query, "bilet=")) << all[*at].query;
    const auto ticket = site_.calls_to("/api/v1/web-bilet");
    ASSERT_EQ(ticket.size(), 1u);
    EXPECT_EQ(ticket[0].header("authorization"), "Bearer " + *token);
    // No new sign-in.
    EXPECT_EQ(calls("/uygulama/yetkilendir"), 0);
    EXPECT_EQ(calls("/api/v1/jeton"), 0);
    EXPECT_EQ(stored_token(), token);
}

}  // namespace
}  // namespace mervak::test
