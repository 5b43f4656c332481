// The download commands on the real engine: the local test site serves the
// records and .torrent files and seeds its games on loopback.
#include "shell/commands/download_commands.h"

#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/commands/session_commands.h"
#include "shell/links.h"
#include "tests/support/game_files.h"
#include "tests/support/immutable_file.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;

// Folds a result into one string, "ok" on success or the error's debug text otherwise, so a case
// can compare a whole outcome, error kind and message included, in one assertion.
template <typename T>
std::string error_of(const T& r) {
    return r ? "ok" : r.error().debug();
}

// A torrent record with two files; oyun.bin's size adds the id, so each game's bytes differ from
// every other's (id 1 gives 700 * 1024 + 1 = 716801 bytes). The last field stays empty: the record
// gives no link.
SiteGame torrent_game(std::uint64_t id, std::string title, std::string label = "Kurulum") {
    return {id,
            "oyun-" + std::to_string(id),
            std::move(title),
            std::move(label),
            "torrent",
            {{"oyun.bin", 700 * 1024 + id}, {"veri/a.dat", 4000}},
            {}};
}

// A torrent of one file, "ortak.bin", alone.
SiteGame single_file_game(std::uint64_t id, std::string title) {
    // Starts from a torrent game and swaps its files for the one file; ids 7 and 8 give 65543 and
    // 65544 bytes, so two such games hold ortak.bin with different contents.
    SiteGame game = torrent_game(id, std::move(title));
    game.files = {{"ortak.bin", 64 * 1024 + id}};
    game.single_file = true;
    return game;
}

// A record with no files and a link, whose kind the caller picks; the cases below expect "Torrent"
// and "torrent " to be refused like "link", so only the exact kind "torrent" is taken as a
// torrent.
SiteGame record_only(std::uint64_t id, std::string kind) {
    return {id, "kayit", "Oyun", "Kurulum", std::move(kind), {}, "https://indirme.mervak.test/kurulum.zip"};
}

class DownloadCommandsTest : public LauncherTest {
protected:
    // Ids 1, 2 and 6 are torrents (6 with an empty title), 3 to 5 are records of other kinds, and
    // 7 and 8 are single-file torrents whose titles reduce to one folder name.
    std::vector<SiteGame> site_games() const override {
        return {torrent_game(1, "Kara Orman"),
                torrent_game(2, "Yedek", "Etiketli Kurulum"),
                torrent_game(6, ""),
                record_only(3, "link"),
                record_only(4, "Torrent"),
                record_only(5, "torrent "),
                single_file_game(7, "Oyun: Ortak"),
                single_file_game(8, "Oyun Ortak")};
    }

    // The files the site seeds for a torrent game, to compare against what landed on disk.
    const Game& files(std::uint64_t id) { return *site_->catalogue().files(id); }

    // Whether the one download listed comes to its end.
    bool only_download_finishes() {
        // False while a second entry is listed, so a case also fails if a refused download was
        // left on the list.
        return wait_until([&] {
            auto all = commands::downloads(*state_);
            return all.size() == 1 && all[0].finished;
        });
    }
};

TEST_F(DownloadCommandsTest, StartWithoutSessionAsksNothingAndStartsNothing) {
    // Without a session the command stops first: no request reaches the site, no engine starts and
    // the download folder is never created.
    EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, 1)), "Unauthorized");
    EXPECT_TRUE(site_->calls().empty());
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(settings_.download_dir));
}

TEST_F(DownloadCommandsTest, RecordsOfAnotherKindAreRefused) {
    sign_in();
    // The kind is checked on the record alone: no .torrent file is fetched for any of the three.
    for (std::uint64_t id : {3, 4, 5}) {
        EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, id)),
                  "Api(\"Bu indirme dış bir bağlantı; uygulama üzerinden indirilemez.\")")
            << id;
        EXPECT_EQ(calls("/api/v1/indir/" + std::to_string(id) + "/torrent"), 0);
    }
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
}

TEST_F(DownloadCommandsTest, UnusableFolderIsReportedAfterTheChecks) {
    sign_in();
    write_file(home_.path() / "dosya", "x");
    // A folder under a regular file cannot be created, so the engine cannot start there.
    ASSERT_TRUE(
        state_->apply_settings([&](Settings& s) { s.download_dir = home_.path() / "dosya" / "alt"; }));
    // BadPath comes after one .torrent fetch: the record and torrent checks run before the folder
    // is tried.
    EXPECT_EQ(commands::start_download_inner(app(), *state_, 1).error().kind(), ErrorKind::BadPath);
    EXPECT_EQ(calls("/api/v1/indir/1/torrent"), 1);
    // Pause needs the engine too, so it reports the same folder error; nothing starts and no list
    // event is sent.
    EXPECT_EQ(commands::pause_download(*state_, 0).error().kind(), ErrorKind::BadPath);
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 0);
}

TEST_F(DownloadCommandsTest, DownloadLinkTellsTheListChangedThenTheNotice) {
    sign_in();
    shell::handle_deep_link(app(), "mervak://indir/1");
    // Order matters: the list-changed event is sent before the notice that the download began.
    EXPECT_EQ(wait_for_events(2),
              (std::vector<Event>{{"mervak://downloads-changed", nullptr},
                                  {"mervak://notice", shell::notice("İndirme başladı.", false)}}));
}

TEST_F(DownloadCommandsTest, BeforeTheEngineStarts) {
    EXPECT_TRUE(commands::downloads(*state_).empty());
    // Reveal only looks at an engine already running and does not start one, as the next check
    // shows.
    EXPECT_EQ(error_of(commands::reveal_download(*state_, 0)), "Torrent(\"indirme bulunamadı\")");
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    // pause starts the engine, which has nothing by that number.
    EXPECT_EQ(error_of(commands::pause_download(*state_, 0)), "Torrent(\"indirme bulunamadı\")");
    EXPECT_NE(state_->downloads_if_started(), nullptr);
    EXPECT_EQ(error_of(commands::resume_download(*state_, 99)), "Torrent(\"indirme bulunamadı\")");
}

TEST_F(DownloadCommandsTest, DownloadFinishesWithTheSeededBytes) {
    sign_in();
    auto started = commands::start_download_inner(app(), *state_, 1);
    ASSERT_TRUE(started) << started.error().debug();
    EXPECT_EQ(started->title, "Kara Orman");
    EXPECT_EQ(started->download_id, 1u);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 1);
    // Active downloads count the unfinished ones: 1 now, 0 once the seeded bytes are in.
    EXPECT_EQ(commands::status(*state_).active_downloads, 1u);

    ASSERT_TRUE(only_download_finishes());
    std::string why;
    EXPECT_TRUE(game_matches(files(1), started->folder, &why)) << why;
    EXPECT_EQ(commands::status(*state_).active_downloads, 0u);
    auto folder = commands::reveal_download(*state_, started->id);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, started->folder);

    // The same download again: the same engine number, and the event again.
    auto again = commands::start_download_inner(app(), *state_, 1);
    ASSERT_TRUE(again);
    // Adding a torrent the engine already has gives back its number instead of a new entry, yet
    // the event count still goes from 1 to 2.
    EXPECT_EQ(again->id, started->id);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 2);

    // Removing: refused for an unknown number (no event), then done.
    EXPECT_FALSE(commands::remove_download(app(), *state_, started->id + 1000, false));
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 2);
    EXPECT_TRUE(commands::remove_download(app(), *state_, started->id, true));
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 3);
    EXPECT_TRUE(commands::downloads(*state_).empty());
}

// A removal that cannot delete a file still takes the download off the list,
// and the page is told the list changed.
TEST_F(DownloadCommandsTest, ARemovalThatKeepsAFileStillAnnouncesTheChangedList) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may mark a file immutable";
    }
    sign_in();
    auto started = commands::start_download_inner(app(), *state_, 1);
    ASSERT_TRUE(started) << started.error().debug();
    ASSERT_TRUE(only_download_finishes());
    std::string why;
    ASSERT_TRUE(wait_until([&] { return game_matches(files(1), started->folder, &why); })) << why;
    const auto kept = std::filesystem::path(started->folder) / files(1).name / "veri/a.dat";
    // Root without the right to mark files immutable (a container that drops
    // it), or a file system without the flag: nothing else makes a file
    // refuse root's deletion.
    if (const auto failure = set_immutable(kept, true)) {
        GTEST_SKIP() << "a file cannot be marked immutable here: " << *failure;
    }

    const auto removed = commands::remove_download(app(), *state_, started->id, true);
    // Released right after the removal, before any assertion can end the case, so the scratch
    // folder can still be deleted.
    set_immutable(kept, false);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), ErrorKind::Torrent);
    // Even though removal failed, the entry is gone; the count of 2 is one event for the start and
    // one for the removal.
    EXPECT_TRUE(commands::downloads(*state_).empty());
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 2);
}

TEST_F(DownloadCommandsTest, TitleComesFromTheGameOrTheLabel) {
    sign_in();
    // A record without "game".
    nlohmann::json record = site_->catalogue().record(*site_->catalogue().find(2));
    record.erase("game");
    site_->set_fault("/api/v1/indir/2", Fault::answer(200, nlohmann::json{{"download", record}}.dump()));
    auto empty_title = commands::start_download_inner(app(), *state_, 6);
    auto labelled = commands::start_download_inner(app(), *state_, 2);
    ASSERT_TRUE(empty_title && labelled);
    EXPECT_EQ(empty_title->title, "");
    // With an empty title the folder is named "oyun-" and 32 hex digits rather than taken from the
    // title.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(empty_title->folder).filename().string(),
                                 std::regex("oyun-[0-9a-f]{32}")))
        << empty_title->folder;
    EXPECT_EQ(labelled->title, "Etiketli Kurulum");
    // Paused or not, the folder can be revealed.
    EXPECT_TRUE(commands::pause_download(*state_, labelled->id));
    EXPECT_EQ(commands::reveal_download(*state_, labelled->id).value(), labelled->folder);
    EXPECT_TRUE(commands::resume_download(*state_, labelled->id));
}

TEST_F(DownloadCommandsTest, ADownloadNeverTakesTheFilesOfAnotherInItsFolder) {
    sign_in();
    // Both titles reduce to the folder "Oyun Ortak"; both torrents hold
    // ortak.bin, with bytes of their own.
    auto first = commands::start_download_inner(app(), *state_, 7);
    ASSERT_TRUE(first) << first.error().debug();
    ASSERT_TRUE(only_download_finishes());
    auto second = commands::start_download_inner(app(), *state_, 8);
    // Both torrents write ortak.bin in the shared folder, so the second is refused by naming the
    // first download's title.
    ASSERT_FALSE(second);
    EXPECT_EQ(
        second.error(),
        CoreError::torrent("bu indirmenin dosyaları \"Oyun: Ortak\" indirmesinin dosyalarıyla çakışıyor"));
    // A refused start sends no list event: the count stays at the first start's 1.
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 1);
    ASSERT_EQ(commands::downloads(*state_).size(), 1u);
    std::string why;
    EXPECT_TRUE(game_matches(files(7), first->folder, &why)) << why;
}

TEST_F(DownloadCommandsTest, EngineKeepsTheFolderItStartedWith) {
    sign_in();
    ASSERT_TRUE(commands::start_download_inner(app(), *state_, 1));
    ASSERT_TRUE(state_->apply_settings([&](Settings& s) { s.download_dir = home_.path() / "baska"; }));
    auto later = commands::start_download_inner(app(), *state_, 2);
    ASSERT_TRUE(later);
    // The new download lands under the folder the fixture's settings gave when the engine started,
    // not the one set afterwards.
    EXPECT_EQ(std::filesystem::path(later->folder).parent_path(), settings_.download_dir);
}

}  // namespace
}  // namespace mervak::test
