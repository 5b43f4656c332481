// A second launch with a link, as the desktop starts one when a mervak://
// link is opened: the running launcher acts on it and the second ends.
#include <algorithm>
#include <filesystem>

#include "flow_test.h"
#include "tests/support/unnamed_desktop.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using FlowLinks = FlowTest;

TEST_F(FlowLinks, SecondLaunchHandsItsLinkToTheFirstWindow) {
    auto first = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    run_in_page(
        "/",
        "var events = window.__MERVAK__.event; Promise.all(["
        "events.listen('mervak://notice', function (e) { rapor('notice: ' + JSON.stringify(e.payload)); }),"
        "events.listen('mervak://open-downloads', function (e) { rapor('open-downloads'); })"
        "]).then(function () { rapor('dinliyor'); }, function (e) { rapor('dinlenemedi: ' + e); });");
    ASSERT_EQ(report("din"), "dinliyor");

    const auto& game = site_.catalogue().games().front();
    EXPECT_EQ(launch({"mervak://indir/" + std::to_string(game.id)})->wait(), 0);
    const auto notice = report("notice: ");
    EXPECT_EQ(notice, R"(notice: {"error":false,"message":"İndirme başladı."})");
    std::string why;
    EXPECT_TRUE(wait_until([&] { return game_on_disk(game.id, &why); })) << why;
    EXPECT_EQ(calls("/api/v1/indir/" + std::to_string(game.id) + "/torrent"), 1);

    EXPECT_EQ(launch({"mervak://kitaplik"})->wait(), 0);
    report("open-downloads");

    EXPECT_EQ(launch({"mervak://bilinmeyen/yol"})->wait(), 0);
    EXPECT_TRUE(wait_until([&] { return log_count("tanınmayan bağlantı yok sayıldı") == 1; })) << log();

    // One window all along, still on the page it showed.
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
    run_in_page(
        "/",
        "window.__MERVAK__.event.listen('mervak://open-downloads', function () { rapor('open-downloads'); })"
        ".then(function () { rapor('dinliyor'); }, function (e) { rapor('dinlenemedi: ' + e); });");
    ASSERT_EQ(report("din"), "dinliyor");

    auto env = environment();
    std::erase_if(env, [](const std::string& entry) {
        return std::ranges::any_of(kDesktopNamingVariables, [&](std::string_view name) {
            return entry.starts_with(std::string(name) + "=");
        });
    });
    Child opener({"xdg-open", "mervak://kitaplik"}, env);
    EXPECT_EQ(opener.wait(), 0);
    EXPECT_EQ(report("open-downloads"), "open-downloads");

    EXPECT_TRUE(first->running());
    EXPECT_EQ(log_count("pencere açılıyor: "), 1);
}

}  // namespace
}  // namespace mervak::test
