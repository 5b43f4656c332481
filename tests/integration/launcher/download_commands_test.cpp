// The download commands on the real engine: a tracker and a seeder on
// loopback, the .torrent files served by the fake site.
#include "shell/commands/download_commands.h"

#include <regex>

#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/commands/session_commands.h"
#include "tests/support/game_files.h"
#include "tests/support/seeder.h"
#include "tests/support/tracker.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;

template <typename T>
std::string error_of(const T& r) {
    return r ? "ok" : r.error().debug();
}

class DownloadCommandsTest : public LauncherTest {
protected:
    Game seeded(const std::string& name, std::uint64_t seed) {
        auto game = make_game(scratch_.path(), name, {{"oyun.bin", 1024 * 1024 + 5}, {"veri/a.dat", 4000}},
                              tracker_.announce_url(), seed);
        seeder_.seed(game);
        return game;
    }

    void offer(std::uint64_t id, const Game& game, std::optional<std::string> title = "Kara Orman",
               std::string kind = "torrent") {
        site_.item(id, {kind, "Kurulum", std::move(title), game.torrent});
    }

    TempDir scratch_;
    Tracker tracker_;
    Seeder seeder_;
};

TEST_F(DownloadCommandsTest, StartWithoutSessionAsksNothingAndStartsNothing) {
    EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, 5)), "Unauthorized");
    EXPECT_EQ(site_.server().requests().size(), 0u);
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(settings_.download_dir));
}

TEST_F(DownloadCommandsTest, RecordsOfAnotherKindAreRefused) {
    sign_in();
    for (const char* kind : {"link", "Torrent", "torrent "}) {
        site_.item(3, {kind, "Kurulum", "Oyun", "d4:infod1:ai1eee"});
        EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, 3)),
                  "Api(\"Bu indirme dış bir bağlantı; uygulama üzerinden indirilemez.\")")
            << kind;
    }
    EXPECT_EQ(site_.count("/api/v1/indir/3/torrent"), 0);
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
}

TEST_F(DownloadCommandsTest, UnusableFolderIsReportedAfterTheChecks) {
    sign_in();
    const Game game = seeded("klasorsuz", 11);
    offer(4, game);
    write_file(home_.path() / "dosya", "x");
    Settings blocked = state_->settings();
    blocked.download_dir = home_.path() / "dosya" / "alt";
    ASSERT_TRUE(state_->apply_settings(blocked));
    EXPECT_EQ(commands::start_download_inner(app(), *state_, 4).error().kind(), ErrorKind::BadPath);
    EXPECT_EQ(site_.count("/api/v1/indir/4/torrent"), 1);
    EXPECT_EQ(commands::pause_download(*state_, 0).error().kind(), ErrorKind::BadPath);
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 0);
}

TEST_F(DownloadCommandsTest, BeforeTheEngineStarts) {
    EXPECT_TRUE(commands::downloads(*state_).empty());
    EXPECT_EQ(error_of(commands::reveal_download(*state_, 0)), "Torrent(\"indirme bulunamadı\")");
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    // pause starts the engine, which has nothing by that number.
    EXPECT_EQ(error_of(commands::pause_download(*state_, 0)), "Torrent(\"indirme bulunamadı\")");
    EXPECT_NE(state_->downloads_if_started(), nullptr);
    EXPECT_EQ(error_of(commands::resume_download(*state_, 99)), "Torrent(\"indirme bulunamadı\")");
}

TEST_F(DownloadCommandsTest, DownloadFinishesWithTheSeededBytes) {
    sign_in();
    const Game game = seeded("tam", 21);
    offer(8, game);
    auto started = commands::start_download_inner(app(), *state_, 8);
    ASSERT_TRUE(started) << started.error().debug();
    EXPECT_EQ(started->title, "Kara Orman");
    EXPECT_EQ(started->download_id, 8u);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 1);
    EXPECT_EQ(commands::status(*state_).active_downloads, 1u);

    ASSERT_TRUE(wait_until([&] {
        auto all = commands::downloads(*state_);
        return all.size() == 1 && all[0].finished;
    }));
    std::string why;
    EXPECT_TRUE(game_matches(game, started->folder, &why)) << why;
    EXPECT_EQ(commands::status(*state_).active_downloads, 0u);
    auto folder = commands::reveal_download(*state_, started->id);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, started->folder);

    // The same download again: the same engine number, and the event again.
    auto again = commands::start_download_inner(app(), *state_, 8);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, started->id);
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 2);

    // Removing: refused for an unknown number (no event), then done.
    EXPECT_FALSE(commands::remove_download(app(), *state_, started->id + 1000, false));
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 2);
    EXPECT_TRUE(commands::remove_download(app(), *state_, started->id, true));
    EXPECT_EQ(count_events(shell::kDownloadsChangedEvent), 3);
    EXPECT_TRUE(commands::downloads(*state_).empty());
}

TEST_F(DownloadCommandsTest, TitleComesFromTheGameOrTheLabel) {
    sign_in();
    const Game empty_title = seeded("bos", 31);
    const Game labelled = seeded("etiket", 32);
    offer(1, empty_title, "");
    offer(2, labelled, std::nullopt);
    auto first = commands::start_download_inner(app(), *state_, 1);
    auto second = commands::start_download_inner(app(), *state_, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->title, "");
    EXPECT_TRUE(std::regex_match(std::filesystem::path(first->folder).filename().string(),
                                 std::regex("oyun-[0-9a-f]{32}")))
        << first->folder;
    EXPECT_EQ(second->title, "Kurulum");
    // Paused or not, the folder can be revealed.
    EXPECT_TRUE(commands::pause_download(*state_, second->id));
    EXPECT_EQ(commands::reveal_download(*state_, second->id).value(), second->folder);
    EXPECT_TRUE(commands::resume_download(*state_, second->id));
}

TEST_F(DownloadCommandsTest, EngineKeepsTheFolderItStartedWith) {
    sign_in();
    const Game a = seeded("ilk", 41);
    const Game b = seeded("sonraki", 42);
    offer(1, a, "Ilk");
    offer(2, b, "Sonraki");
    ASSERT_TRUE(commands::start_download_inner(app(), *state_, 1));
    Settings moved = state_->settings();
    moved.download_dir = home_.path() / "baska";
    ASSERT_TRUE(state_->apply_settings(moved));
    auto later = commands::start_download_inner(app(), *state_, 2);
    ASSERT_TRUE(later);
    EXPECT_EQ(std::filesystem::path(later->folder).parent_path(), settings_.download_dir);
}

}  // namespace
}  // namespace mervak::test
