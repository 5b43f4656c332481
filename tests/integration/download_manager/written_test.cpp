// A download is reported finished only once every byte of it is in its
// files: on a disk whose writes lag behind the hash checks, the engine calls
// a download finished while its last pieces still wait to be written.
#include <chrono>
#include <functional>
#include <string>

#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_status.hpp>

#include "fixture.h"
#include "tests/support/lagging_disk_io.h"

namespace mervak::test {
namespace {

// Long beyond a status read, so that the engine's own flag is seen set
// while the writes still wait.
constexpr auto kLag = std::chrono::milliseconds(1500);

class LaggingDiskTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_);
        auto created = DownloadManager::create(
            root_, DownloadManager::kRemovalLimit,
            [](lt::session_params& p) { p.disk_io_constructor = lagging_disk_io(kLag); });
        ASSERT_TRUE(created) << created.error().debug();
        manager_ = std::move(*created);
    }

    // The engine's own flag: every piece passed its hash check.
    bool engine_finished(std::size_t id) {
        const auto handle = engine_handle(id);
        return handle.is_valid() && handle.status().is_finished;
    }
};

TEST_F(LaggingDiskTest, ADownloadIsFinishedOnlyOnceItsBytesAreInItsFiles) {
    struct Row {
        const char* name;
        // Done between the engine's finish and the writes.
        std::function<void(DownloadManager&, std::size_t)> meanwhile;
    };
    const Row rows[] = {
        {"left alone", [](DownloadManager&, std::size_t) {}},
        {"paused", [](DownloadManager& m, std::size_t id) { ASSERT_TRUE(m.pause(id)); }},
    };
    std::uint64_t seed = 40;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string title = "Gecikme " + std::to_string(++seed);
        const auto g = game("gecikme" + std::to_string(seed), seed,
                            {{"oyun.bin", 512 * 1024 + 5}, {"veri/harita.dat", 300 * 1024}});
        const auto id = add(g, title);
        ASSERT_TRUE(wait_until([&] { return engine_finished(id); })) << swarm_view(id);
        row.meanwhile(*manager_, id);

        const auto status = wait_until_finished(id);
        std::string why;
        EXPECT_TRUE(game_matches(g, root_ / title, &why)) << why;
        EXPECT_EQ(status.progress_bytes, status.total_bytes);
    }
}

TEST_F(LaggingDiskTest, ADownloadRemovedBeforeItsWritesLeavesNoFiles) {
    const auto g = game("kaldirilan", 50, {{"oyun.bin", 512 * 1024 + 5}});
    const auto id = add(g, "Kaldırılan");
    ASSERT_TRUE(wait_until([&] { return engine_finished(id); })) << swarm_view(id);
    ASSERT_TRUE(manager_->remove(id, true));
    EXPECT_FALSE(manager_->status(id));
    EXPECT_FALSE(std::filesystem::exists(root_ / "Kaldırılan" / g.name / "oyun.bin"));
}

}  // namespace
}  // namespace mervak::test
