// Removing a download waits for the engine's answer, which comes as one of
// its notices; the download's entry leaves with it, and a removal with files
// and an add of the same files happen one after the other.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include "fixture.h"
#include "tests/support/immutable_file.h"
#include "tests/support/private_mounts.h"

namespace mervak::test {
namespace {

namespace fs = std::filesystem;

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
    // A manager of its own, with a short limit: the profile runs one engine.
    manager_.reset();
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

// A finished game is removed with its files while `keep` stops one of them
// from being deleted, until `release`. The removal answers that files were
// kept, yet the download's entry leaves with it: the same game added again
// and removed with its files leaves nothing behind.
void removal_that_keeps_a_file(DownloadManager& manager, const fs::path& root, const Game& g,
                               const std::function<void(const fs::path& file)>& keep,
                               const std::function<void(const fs::path& file)>& release) {
    const auto folder = root / "Kilitli" / g.name;
    const auto added = manager.add_torrent(g.torrent, "Kilitli", 1);
    ASSERT_TRUE(added) << added.error().debug();
    ASSERT_TRUE(wait_until([&] {
        const auto status = manager.status(*added);
        return status && status->finished;
    }));
    const auto kept = folder / "veri" / "harita.dat";
    keep(kept);

    const auto removed = manager.remove(*added, true);
    release(kept);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), ErrorKind::Torrent);
    EXPECT_TRUE(
        removed.error().text().starts_with("indirme kaldırıldı, ama bazı dosyaları silinemedi ve "
                                           "yerinde kaldı: "))
        << removed.error().text();
    EXPECT_EQ(manager.status(*added), std::nullopt);
    EXPECT_TRUE(manager.downloads().empty());
    EXPECT_FALSE(fs::exists(folder / "oyun.bin"));
    EXPECT_TRUE(fs::exists(kept));

    // Added again, the game finds the kept file its own: a removal with
    // files deletes it.
    const auto again = manager.add_torrent(g.torrent, "Kilitli", 1);
    ASSERT_TRUE(again) << again.error().debug();
    ASSERT_TRUE(wait_until([&] {
        const auto status = manager.status(*again);
        return status && status->progress_bytes >= fs::file_size(kept);
    }));
    ASSERT_TRUE(manager.remove(*again, true));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(manager.downloads().empty());
}

TEST_F(DownloadManagerTest, AnEntryLeavesWithItsDownloadWhenAFileTheUserMayNotDeleteStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may mark a file immutable; the case of a folder without write "
                        "permission runs for other users";
    }
    // Root without the right to mark files immutable (a container that drops
    // it), or a file system without the flag: nothing else makes a file
    // refuse root's deletion.
    if (const auto failure = set_immutable(root_, true)) {
        GTEST_SKIP() << "a file cannot be marked immutable here: " << *failure;
    }
    set_immutable(root_, false);
    const auto g = game("degismez", 303, {{"oyun.bin", kSmall}, {"veri/harita.dat", kSmall}});
    removal_that_keeps_a_file(
        *manager_, root_, g, [](const fs::path& file) { ASSERT_EQ(set_immutable(file, true), std::nullopt); },
        [](const fs::path& file) { set_immutable(file, false); });
}

// Ways to make the folder of a file refuse to let it go, and to undo that.
struct FolderLock {
    std::function<void(const fs::path& file)> keep;
    std::function<void(const fs::path& file)> release;
};

const FolderLock kWithoutWritePermission = {
    [](const fs::path& file) {
        fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
    },
    [](const fs::path& file) {
        fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::add);
    },
};

const FolderLock kBoundReadOnly = {
    [](const fs::path& file) {
        const auto failure = bind_read_only(file.parent_path());
        ASSERT_EQ(failure, std::nullopt) << "the folder cannot be bound read-only: " << *failure;
    },
    [](const fs::path& file) { unbind(file.parent_path()); },
};

const FolderLock kImmutableFolder = {
    [](const fs::path& file) {
        const auto failure = set_immutable(file.parent_path(), true);
        ASSERT_EQ(failure, std::nullopt) << "the folder cannot be marked immutable: " << *failure;
    },
    [](const fs::path& file) { set_immutable(file.parent_path(), false); },
};

TEST_F(DownloadManagerTest, AnEntryLeavesWithItsDownloadWhenAFolderWithoutWritePermissionKeepsAFile) {
    // Root writes into a folder whatever its bits: as root the case runs
    // again where the folder is bound read-only, or, on a system that gives
    // no mount namespace, here with the folder marked immutable.
    FolderLock lock = kWithoutWritePermission;
    if (::geteuid() == 0 && in_private_mounts()) {
        lock = kBoundReadOnly;
    } else if (::geteuid() == 0) {
        // The child runs an engine on this profile: this one lets it go
        // first, and starts again when the child ran nothing.
        manager_.reset();
        if (const auto passed = run_current_case_in_private_mounts()) {
            EXPECT_TRUE(*passed);
            return;
        }
        SetUp();
        if (const auto failure = set_immutable(root_, true)) {
            GTEST_SKIP() << "nothing makes a folder refuse root's writes here: the system gives no mount "
                            "namespace, and marking a folder immutable fails: "
                         << *failure;
        }
        set_immutable(root_, false);
        lock = kImmutableFolder;
    }
    const auto g = game("izinsiz", 304, {{"oyun.bin", kSmall}, {"veri/harita.dat", kSmall}});
    removal_that_keeps_a_file(*manager_, root_, g, lock.keep, lock.release);
}

// The paths of the game's files under `folder` that exist now.
std::vector<fs::path> files_on_disk(const Game& g, const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& file : g.files) {
        const auto path = folder / g.name / file.path;
        if (fs::exists(path)) {
            out.push_back(path);
        }
    }
    return out;
}

// A removal with files and an add of the same game as soon as the engine
// has let go of it, while the removal still deletes: the add waits until the
// removal is through, so the game added again stays listed and never loses
// a file it had. Many small files make the deletion long.
TEST_F(DownloadManagerTest, AGameAddedAgainAsItsRemovalWithFilesRunsKeepsItsFiles) {
    std::vector<GameFile> files = {{"oyun.bin", kSmall}};
    for (int i = 0; i < 1000; ++i) {
        files.push_back({"parca/" + std::to_string(i) + ".dat", 700});
    }
    const auto g = game("yeniden", 305, files);
    const auto folder = root_ / "Yeniden";
    std::size_t id = add(g, "Yeniden");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // The engine counts a piece once it has checked it, which may be
        // before its bytes are in the files.
        wait_until_finished(id);
        std::string why;
        ASSERT_TRUE(wait_until([&] { return game_matches(g, folder, &why); })) << why;

        const auto dropped = engine_handle(id);
        std::optional<Status> removed;
        std::atomic<bool> returned = false;
        std::thread remover([&] {
            removed = manager_->remove(id, true);
            returned = true;
        });
        while (!returned && dropped.is_valid()) {
        }
        const auto again = manager_->add_torrent(g.torrent, "Yeniden", 1);
        const auto had = files_on_disk(g, folder);
        remover.join();
        ASSERT_TRUE(*removed) << removed->error().debug();
        ASSERT_TRUE(again) << again.error().debug();
        id = *again;
        ASSERT_NE(manager_->status(id), std::nullopt);
        for (const auto& file : had) {
            ASSERT_TRUE(fs::exists(file)) << file;
        }
    }
    wait_until_finished(id);
    std::string why;
    EXPECT_TRUE(wait_until([&] { return game_matches(g, folder, &why); })) << why;
}

}  // namespace
}  // namespace mervak::test
