// The games' .torrent files and a real download from the site's seeder.
#include <algorithm>

#include <libtorrent/torrent_info.hpp>

#include "core/downloads/download_manager.h"
#include "fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

TEST_F(SiteTest, TheTorrentOfAGameDescribesItsGeneratedFiles) {
    const auto token = site_.accounts().issue_token();
    const auto bytes = api_.fetch_torrent(2, token);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    const auto* game = site_.catalogue().files(2);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(*bytes, game->torrent);

    const lt::torrent_info info(lt::span<const char>(*bytes), lt::from_span);
    EXPECT_EQ(info.name(), game->name);
    ASSERT_EQ(info.num_files(), 3);
    std::int64_t total = 0;
    for (const auto& f : game->files) total += static_cast<std::int64_t>(f.size);
    EXPECT_EQ(info.total_size(), total);
    const auto v1 = info.info_hashes().v1;
    EXPECT_EQ(std::string(v1.data(), v1.size()), game->info_hash);
    ASSERT_EQ(info.trackers().size(), 1U);
    EXPECT_EQ(info.trackers().front().url, site_.catalogue().tracker().announce_url());

    // Another site of the same catalogue writes the same files, under a
    // .torrent of its own: engines of other test programs on this machine
    // never take its games for this one's.
    TestSite other(small_site());
    const auto* twin = other.catalogue().files(2);
    std::string why;
    EXPECT_TRUE(game_matches(*game, twin->save_path, &why)) << why;
    EXPECT_NE(twin->info_hash, game->info_hash);
}

TEST_F(SiteTest, AGameDownloadsFromTheSeederWithTheLaunchersDownloadManager) {
    const auto token = site_.accounts().issue_token();
    const auto record = api_.download_info(1, token);
    ASSERT_TRUE(record) << record.error().debug();
    const auto bytes = api_.fetch_torrent(1, token);
    ASSERT_TRUE(bytes) << bytes.error().debug();

    TempDir downloads;
    auto manager = DownloadManager::create(downloads.path());
    ASSERT_TRUE(manager) << manager.error().debug();
    const auto id = (*manager)->add_torrent(*bytes, record->game.value(), record->id);
    ASSERT_TRUE(id) << id.error().debug();

    std::optional<TorrentStatus> status;
    EXPECT_TRUE(wait_until([&] {
        status = (*manager)->status(*id);
        return status && status->finished;
    })) << (status ? status->serialize().dump() : "no status");
    std::string why;
    EXPECT_TRUE(game_matches(*site_.catalogue().files(1), status->folder, &why)) << why;
}

}  // namespace
}  // namespace mervak::test
