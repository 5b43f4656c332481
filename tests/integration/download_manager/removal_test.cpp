// Removing a download waits for the engine's answer, which comes as one of
// its notices.
#include <chrono>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "fixture.h"

namespace mervak::test {
namespace {

constexpr std::uint64_t kSmall = 64 * 1024;

// Has the engine post far more notices than a small queue holds, and returns
// once they are all posted.
void flood_with_notices(lt::session& session) {
    const auto handle = session.get_torrents().at(0);
    for (int i = 0; i < 200; ++i) {
        handle.save_resume_data();
    }
    // Answered after every request before it.
    handle.status();
}

TEST_F(DownloadManagerTest, ARemovalTheEngineDoesNotConfirmIsAFailure) {
    auto created = DownloadManager::create(root_, std::chrono::milliseconds(500));
    ASSERT_TRUE(created) << created.error().debug();
    const auto manager = *created;
    const auto g = game("onaysiz", 301, {{"oyun.bin", kSmall}});
    const auto id = manager->add_torrent(g.torrent, "Onaysız", 1);
    ASSERT_TRUE(id) << id.error().debug();
    ASSERT_TRUE(wait_until([&] {
        const auto status = manager->status(*id);
        return status && status->finished;
    }));

    // Nobody takes the engine's notices any more: its small queue fills up,
    // and the engine drops its answer to the removal.
    manager->session().set_alert_notify([] {});
    lt::settings_pack small;
    small.set_int(lt::settings_pack::alert_queue_size, 10);
    manager->session().apply_settings(small);
    flood_with_notices(manager->session());
    const auto removed = manager->remove(*id, true);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), CoreError::torrent("motor indirmeyi kaldırmayı onaylamadı"));
    // Nothing was deleted on an answer that never came.
    std::string why;
    EXPECT_TRUE(game_matches(g, root_ / "Onaysız", &why)) << why;
}

TEST_F(DownloadManagerTest, NoticesAreTakenAsTheyComeSoTheAnswerToARemovalIsNeverDropped) {
    // A queue of a few notices, which the engine fills long before a removal.
    lt::settings_pack small;
    small.set_int(lt::settings_pack::alert_queue_size, 10);
    manager_->session().apply_settings(small);
    const auto g = game("kalabalik", 302, {{"oyun.bin", kSmall}});
    const auto id = add(g, "Kalabalık");
    wait_until_finished(id);

    flood_with_notices(manager_->session());
    EXPECT_TRUE(
        wait_until([&] { return manager_->session().wait_for_alert(lt::milliseconds(0)) == nullptr; }));

    ASSERT_TRUE(manager_->remove(id, false));
    EXPECT_FALSE(engine_handle(id).is_valid());
}

}  // namespace
}  // namespace mervak::test
