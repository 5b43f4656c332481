// A second launch with a link, as the desktop starts one when a mervak://
// link is opened: the running launcher acts on it, the second ends, and the
// site's pages show what the launcher tells them, as a real site's do.
#include <algorithm>
#include <filesystem>

#include "flow_test.h"
#include "tests/support/unnamed_desktop.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

class FlowLinks : public FlowTest {
protected:
    // Reports "dinliyor" once the page at `path` listens to the launcher's
    // events.
    void report_listening(const std::string& path) {
        run_in_page(path,
                    "window.dinleniyor.then(function (ok) { rapor(ok ? 'dinliyor' : 'dinlemiyor'); });");
    }

    // Reports "dinliyor" once the page at `path` listens to the launcher's
    // events, and then each toast of the site with its classes and its text.
    void report_toasts(const std::string& path) {
        run_in_page(
            path,
            "var seen = new Set(); window.dinleniyor.then(function (ok) {"
            "  rapor(ok ? 'dinliyor' : 'dinlemiyor');"
            "  setInterval(function () { document.querySelectorAll('.bildirim').forEach(function (t) {"
            "    if (!seen.has(t)) { seen.add(t); rapor('tost: ' + t.className + ' ' + t.textContent); }"
            "  }); }, 50);"
            "});");
    }
};

TEST_F(FlowLinks, SecondLaunchHandsItsLinkToTheFirstWindowWhosePageShowsTheNotice) {
    auto first = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    report_toasts("/");
    ASSERT_EQ(report("din"), "dinliyor");
    run_in_page("/",
                "wait_for(function () { return document.getElementById('indirme-sayisi').textContent; },"
                " function (text) { rapor('sayı: ' + text); });");
    EXPECT_EQ(report("sayı: "), "sayı: Uygulamada 0 indirme");

    const auto& game = site_.catalogue().games().front();
    EXPECT_EQ(launch({"mervak://indir/" + std::to_string(game.id)})->wait(), 0);
    EXPECT_EQ(report("tost: "), "tost: bildirim İndirme başladı.");
    std::string why;
    EXPECT_TRUE(wait_until([&] { return game_on_disk(game.id, &why); })) << why;
    EXPECT_EQ(calls("/api/v1/indir/" + std::to_string(game.id) + "/torrent"), 1);
    // The page counts the launcher's downloads again when told the list
    // changed, without a new load.
    run_in_page("/",
                "wait_for(function () { return /1 indirme/.test(document.getElementById('indirme-sayisi')"
                ".textContent); }, function () { rapor('sayı değişti'); });");
    report("sayı değişti");

    // A game the site offers only as an outside link: the launcher refuses
    // it, and the page says so in the error style.
    const auto& games = site_.catalogue().games();
    const auto outside =
        std::find_if(games.begin(), games.end(), [](const auto& g) { return g.kind != "torrent"; });
    ASSERT_NE(outside, games.end());
    EXPECT_EQ(launch({"mervak://indir/" + std::to_string(outside->id)})->wait(), 0);
    EXPECT_EQ(report("tost: bildirim hata"),
              "tost: bildirim hata Bu indirme dış bir bağlantı; uygulama üzerinden indirilemez.");

    EXPECT_EQ(launch({"mervak://bilinmeyen/yol"})->wait(), 0);
    EXPECT_TRUE(wait_until([&] { return log_count("tanınmayan bağlantı yok sayıldı") == 1; })) << log();

    // The library link: the page opens the library.
    EXPECT_EQ(launch({"mervak://kitaplik"})->wait(), 0);
    EXPECT_TRUE(wait_for_loads("/kitaplik")) << log();

    // One window all along.
    EXPECT_TRUE(first->running());
    EXPECT_EQ(loads("/"), 2);
    EXPECT_EQ(log_count("pencere açılıyor: "), 1);
    EXPECT_EQ(calls("/api/v1/durum"), 1);
}

// Under a window manager that names no desktop, a browser hands a site's link
// to xdg-open, which then runs the handler entry the launcher wrote at its
// start by itself: the link reaches the running launcher.
TEST_F(FlowLinks, ALinkOpenedWithXdgOpenWhereNoDesktopIsNamedReachesTheRunningLauncher) {
    // The launcher installed in a plain folder, as a package puts it, so
    // that wherever the build lies, the entry names a path that needs no
    // quoting.
    const auto installed = profile() / "bin" / "mervak-launcher";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(launcher_, installed);
    launcher_ = installed.string();
    auto first = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    ASSERT_TRUE(wait_until([&] { return log_count("mervak:// protokolü kayıtlı") == 1; })) << log();
    report_listening("/");
    ASSERT_EQ(report("din"), "dinliyor");

    auto env = environment();
    std::erase_if(env, [](const std::string& entry) {
        return std::ranges::any_of(kDesktopNamingVariables, [&](std::string_view name) {
            return entry.starts_with(std::string(name) + "=");
        });
    });
    Child opener({"xdg-open", "mervak://kitaplik"}, env);
    EXPECT_EQ(opener.wait(), 0);
    // The launcher tells the page to open the library, and the page does.
    EXPECT_TRUE(wait_for_loads("/kitaplik")) << log();

    EXPECT_TRUE(first->running());
    EXPECT_EQ(log_count("pencere açılıyor: "), 1);
}

TEST_F(FlowLinks, DownloadLinkWhileSignedOutTakesThePageToTheSignIn) {
    auto first = launch();
    ASSERT_TRUE(wait_for_loads("/")) << log();
    report_listening("/");
    ASSERT_EQ(report("din"), "dinliyor");
    // Only the sign-in page reports toasts: the notice comes just after the
    // page was told to go there, so the page it leaves cannot show it.
    report_toasts("/uygulama/yetkilendir");

    const auto& game = site_.catalogue().games().front();
    EXPECT_EQ(launch({"mervak://indir/" + std::to_string(game.id)})->wait(), 0);
    // The page goes to the launcher's authorisation address, which shows
    // why; allowing there signs the launcher in.
    ASSERT_TRUE(wait_until([&] { return calls("/uygulama/yetkilendir") == 1; })) << log();
    EXPECT_EQ(report("tost: "), "tost: bildirim hata Önce giriş yapmalısın.");
    run_in_page("/uygulama/yetkilendir", "click('#izin-ver');");
    EXPECT_TRUE(wait_until([&] { return log_count("giriş tamamlandı: deneme") == 1; })) << log();
    EXPECT_TRUE(stored_token());
}

}  // namespace
}  // namespace mervak::test
