// A download folder, a tracker, a seeder and a started download manager,
// all on this machine.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "core/downloads/download_manager.h"
#include "tests/support/game_files.h"
#include "tests/support/seeder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tracker.h"
#include "tests/support/wait_until.h"

namespace mervak::test {

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_);
        auto created = DownloadManager::create(root_);
        ASSERT_TRUE(created) << created.error().debug();
        manager_ = std::move(*created);
    }

    // A game of a few files whose bytes come from `seed`, seeded by the
    // seeder.
    Game game(const std::string& name, std::uint64_t seed,
              std::vector<GameFile> files = {{"oyun.bin", 3 * 1024 * 1024 + 17},
                                             {"veri/harita.dat", 700 * 1024},
                                             {"belgeler/oku beni.txt", 1234}}) {
        return game_in("kaynak", name, seed, std::move(files));
    }

    // A game whose files the seeder keeps in a source folder of its own, for
    // games of one name or a single-file torrent (an empty name).
    Game game_in(const std::string& source, const std::string& name, std::uint64_t seed,
                 std::vector<GameFile> files) {
        auto made = make_game(scratch_.path() / source, name, files, tracker_.announce_url(), seed);
        seeder_.seed(made);
        return made;
    }

    // The engine's own handle of download `id`.
    lt::torrent_handle engine_handle(std::size_t id) {
        for (const auto& h : manager_->session().get_torrents()) {
            if (h.id() == id) return h;
        }
        return {};
    }

    std::size_t add(const Game& g, const std::string& title, std::uint64_t download_id = 1) {
        auto id = manager_->add_torrent(g.torrent, title, download_id);
        EXPECT_TRUE(id) << id.error().debug();
        return id ? *id : 0;
    }

    // Waits until the download's status satisfies `condition` and returns
    // that status; fails the test at the safety limit.
    template <typename Condition>
    TorrentStatus wait_for_status(std::size_t id, Condition condition) {
        std::optional<TorrentStatus> last;
        const bool reached = wait_until([&] {
            last = manager_->status(id);
            return last && condition(*last);
        });
        EXPECT_TRUE(reached) << (last ? last->serialize().dump() : std::string("no status")) << "\n"
                             << swarm_view(id);
        return last.value_or(TorrentStatus{});
    }

    // What the engine knows of the download's swarm: its peers and what
    // each tracker answered, so that a download that never moves says why.
    std::string swarm_view(std::size_t id) {
        const auto handle = engine_handle(id);
        if (!handle.is_valid()) return "no engine handle";
        const auto status = handle.status();
        std::string view = "peers " + std::to_string(status.num_peers) + " (seeds " +
                           std::to_string(status.num_seeds) + "), known " +
                           std::to_string(status.list_peers) + ", candidates " +
                           std::to_string(status.connect_candidates) + "; tracker ports now";
        for (const auto& port : tracker_.peer_ports(std::string(status.info_hashes.v1.data(), 20))) {
            view += " " + std::to_string(port);
        }
        view += "; seeder port " + std::to_string(seeder_.port());
        for (const auto& tracker : handle.trackers()) {
            for (const auto& endpoint : tracker.endpoints) {
                const auto& v1 = endpoint.info_hashes[lt::protocol_version::V1];
                view += "; " + tracker.url + " from " + endpoint.local_endpoint.address().to_string() + ":" +
                        std::to_string(endpoint.local_endpoint.port()) + " fails " +
                        std::to_string(v1.fails) + (v1.updating ? " updating" : "") + " error '" +
                        v1.last_error.message() + "' message '" + v1.message + "'";
            }
        }
        return view;
    }

    TorrentStatus wait_until_finished(std::size_t id) {
        return wait_for_status(id, [](const TorrentStatus& s) { return s.finished; });
    }

    TempDir scratch_;
    std::filesystem::path root_ = scratch_.path() / "oyunlar";
    Tracker tracker_;
    Seeder seeder_;
    std::shared_ptr<DownloadManager> manager_;
};

}  // namespace mervak::test
