// The library as the user works it: the downloads badge on the site's pages,
// the list with its progress, pause, resume, and removal with and without
// the game's files.
#include <chrono>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "flow_test.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using FlowLibrary = FlowTest;

// The seeds' upload rate (0: none), so that a download lasts long enough to
// be seen in progress and paused.
void limit_seeding(TestSite& site, int bytes_per_second) {
    for (auto& torrent : site.catalogue().seeder().session().get_torrents()) {
        torrent.set_upload_limit(bytes_per_second);
    }
}

// Page helpers: the list's row of a game, and its summary line.
constexpr const char* kRows =
    "function row(t) { return [].find.call(document.querySelectorAll('.kx-item'), function (e) {"
    " return e.querySelector('.kx-item__t').textContent.indexOf(t) >= 0; }); }\n"
    "function summary(t) { var r = row(t); return r ? r.querySelector('.kx-item__m').textContent : ''; }\n"
    "function press(t, label) { [].find.call(row(t).querySelectorAll('button'), function (b) {"
    " return b.textContent === label; }).click(); }\n";

// A running download's percent as the page receives it, once its bytes give
// a tenth other than .0, beside the value its bytes give in the record's
// 32-bit steps; a reading of the record's text that follows the process
// locale would cut it to a whole number.
constexpr const char* kPercentCheck =
    "function tenths(r) { var p = Math.fround(Math.fround(r.progress_bytes / r.total_bytes * 100) * 10);"
    " return Math.round(p); }\n"
    "(function percent() { window.__MERVAK__.core.invoke('downloads').then(function (list) {"
    " var r = list.find(function (d) { return !d.finished && d.total_bytes > 0 && tenths(d) % 10 !== 0; });"
    " if (!r) { setTimeout(percent, 100); return; }"
    " var want = Math.fround(tenths(r) / 10);"
    " rapor('yüzde: ' + r.percent + (Math.fround(r.percent) === want ? ' doğru' : ' yanlış, ' + want)); }); "
    "})();\n";

std::string badge_shows(int count) {
    return "wait_for(function () { var b = document.querySelector('.kx-fab.is-on .kx-fab__n');"
           " return b && b.textContent === '" +
           std::to_string(count) + "'; }, function () { rapor('rozet: " + std::to_string(count) +
           "').then(function () {";
}

TEST_F(FlowLibrary, BadgeListPauseResumeAndRemoval) {
    const auto& games = site_.catalogue().games();
    const SiteGame& kept = games[0];     // removed from the list, files kept
    const SiteGame& deleted = games[1];  // removed with its files
    ASSERT_NE(kept.slug, deleted.slug);
    limit_seeding(site_, 128 * 1024);

    auto launcher = launch_and_sign_in();
    ASSERT_TRUE(wait_for_loads("/", 2)) << log();
    const auto page = [](const SiteGame& g) { return "/oyun/" + g.slug; };
    const auto button = [](const SiteGame& g) { return "click('#indir-" + std::to_string(g.id) + "'); "; };
    run_in_page(page(kept),
                button(kept) + badge_shows(1) + " location.href = '" + page(deleted) + "'; }); });");
    run_in_page(page(deleted), button(deleted) + badge_shows(2) + " location.href = '/kitaplik'; }); });");
    run_in_page("/kitaplik", kRows + std::string(kPercentCheck) + "wait_for(function () { return row('" +
                                 deleted.title + "') && / · [1-9]/.test(summary('" + kept.title +
                                 "')); }, function () { rapor('liste: ' + summary('" + kept.title +
                                 "') + ' | ' + summary('" + deleted.title + "')); press('" + kept.title +
                                 "', 'Duraklat'); wait_for(function () { return summary('" + kept.title +
                                 "').indexOf('duraklatıldı') === 0; }, function () { rapor('duraklatıldı: ' "
                                 "+ summary('" +
                                 kept.title + "')); }); });");
    run_in_page("/", "location.href = '" + page(kept) + "';");

    EXPECT_EQ(report("rozet: 1"), "rozet: 1");
    EXPECT_EQ(report("rozet: 2"), "rozet: 2");
    const auto list = report("liste: ");
    EXPECT_TRUE(holds(list, "/ 4,0 MB")) << list;
    const auto percent = report("yüzde: ");
    EXPECT_TRUE(percent.ends_with(" doğru")) << percent;
    const auto paused = report("duraklatıldı: ");
    EXPECT_FALSE(game_on_disk(kept.id)) << paused;

    limit_seeding(site_, 0);
    run_in_page("/kitaplik", kRows + std::string("press('") + kept.title +
                                 "', 'Devam et'); wait_for(function () { return /Tamamlandı/.test(summary('" +
                                 kept.title + "')) && /Tamamlandı/.test(summary('" + deleted.title +
                                 "')); }, function () { rapor('tamamlandı'); });");
    // The engine connects again to a peer it has left only a minute after
    // (more when an attempt fails), and the resumed download has one seed.
    report("tamamlandı", std::chrono::seconds(300));
    std::string why;
    EXPECT_TRUE(game_on_disk(kept.id, &why)) << why;
    EXPECT_TRUE(game_on_disk(deleted.id, &why)) << why;

    // "Listeden kaldır" keeps the files; a removal with files deletes them.
    run_in_page("/kitaplik", kRows + std::string("press('") + kept.title +
                                 "', 'Listeden kaldır'); wait_for(function () { return !row('" + kept.title +
                                 "'); }, function () { rapor('kaldırıldı'); });");
    report("kaldırıldı");
    EXPECT_TRUE(game_on_disk(kept.id, &why)) << why;
    run_in_page(
        "/kitaplik",
        kRows +
            std::string("var core = window.__MERVAK__.core; core.invoke('downloads').then("
                        "function (list) { var d = list.find(function (r) { return r.title.indexOf('") +
            deleted.title +
            "') >= 0; }); return core.invoke('remove_download', { id: d.id, deleteFiles: true }); })"
            ".then(function () { wait_for(function () { return !row('" +
            deleted.title +
            "'); }, function () { rapor('silindi'); }); }, function (e) {"
            " rapor('silinemedi: ' + JSON.stringify(e)); });");
    EXPECT_EQ(report("silin"), "silindi");
    const Game& files = *site_.catalogue().files(deleted.id);
    EXPECT_TRUE(wait_until([&] {
        for (const auto& f : files.files) {
            if (std::filesystem::exists(game_folder(deleted.id) / f.path)) return false;
        }
        return true;
    })) << log();
    EXPECT_TRUE(game_on_disk(kept.id, &why)) << why;
}

}  // namespace
}  // namespace mervak::test
