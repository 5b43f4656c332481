/*
 * Integration tests that drive the download manager against a tracker and a seeder running on this
 * machine. Each test builds a game with the fixture, adds its torrent with a title, and polls
 * status until a condition holds, either finished or a given state. It then checks the status
 * fields, the engine's own handle and the files on disk against the game. Other tests cover a
 * manager refused at creation, removal, adding the same game again, numbers the engine never gave,
 * and torrent bytes that are refused before any download starts.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/downloads/torrent_status.h"
#include "core/settings/download_dir.h"
#include "core/settings/settings.h"
#include "fixture.h"

namespace mervak::test {
namespace {

// The three roots are an empty path, a folder under /etc, and a path below a regular file.
// Creation must fail with exactly the error the folder check gives, and that error's kind must be
// BadPath.
TEST(DownloadManagerCreate, AFolderTheCheckRefusesGivesItsErrorUnchanged) {
    TempDir scratch;
    const auto file = scratch.path() / "dosya";
    write_file(file, "x");
    for (const auto& root :
         {std::filesystem::path(), std::filesystem::path("/etc/mervak-oyunlar"), file / "alt"}) {
        SCOPED_TRACE(root);
        const auto created = DownloadManager::create(root);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), validate_download_dir(root).error());
        EXPECT_EQ(created.error().kind(), ErrorKind::BadPath);
    }
}

TEST_F(DownloadManagerTest, DownloadsAMultiFileGameIntoTheFolderOfItsTitle) {
    const auto g = game("kale", 1);
    const auto id = add(g, "Kale Savaşı: Dönüş", 42);

    const auto status = wait_until_finished(id);
    // The folder comes from the title with its colon dropped, so "Kale Savaşı: Dönüş" becomes
    // "Kale Savaşı Dönüş", directly under the root.
    const auto folder = root_ / "Kale Savaşı Dönüş";
    std::string why;
    EXPECT_TRUE(game_matches(g, folder, &why)) << why;

    EXPECT_EQ(status.id, id);
    EXPECT_EQ(status.title, "Kale Savaşı: Dönüş");
    EXPECT_EQ(status.download_id, 42U);
    // The state stays "indiriliyor" even when the download is finished; finished is reported on
    // its own.
    EXPECT_EQ(status.state, "indiriliyor");
    EXPECT_TRUE(status.finished);
    // This is the sum of the fixture's three default files: 3145745 + 716800 + 1234 = 3863779
    // bytes.
    EXPECT_EQ(status.total_bytes, 3U * 1024 * 1024 + 17 + 700 * 1024 + 1234);
    EXPECT_EQ(status.progress_bytes, status.total_bytes);
    EXPECT_EQ(status.percent, 100.0F);
    EXPECT_EQ(status.eta_seconds, std::nullopt);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.folder, folder.string());
    // With one download added, the list holds exactly that download's status.
    EXPECT_EQ(manager_->downloads(), std::vector<TorrentStatus>{manager_->status(id).value()});

    // The engine announced itself, with the port it listens on, and every
    // peer connection it has was made by the launcher.
    const auto port = manager_->session().listen_port();
    // The tracker records the ports that peers announced for this info hash.
    const auto ports = tracker_.peer_ports(g.info_hash);
    EXPECT_NE(std::find(ports.begin(), ports.end(), port), ports.end());
    std::vector<lt::peer_info> peers;
    engine_handle(id).get_peer_info(peers);
    for (const auto& peer : peers) {
        EXPECT_TRUE(peer.flags & lt::peer_info::local_connection) << peer.ip;
    }

    // A complete download can be paused and resumed and stays finished.
    ASSERT_TRUE(manager_->pause(id));
    const auto paused = manager_->status(id).value();
    EXPECT_EQ(paused.state, "duraklatıldı");
    EXPECT_TRUE(paused.finished);
    EXPECT_EQ(paused.percent, 100.0F);
    ASSERT_TRUE(manager_->resume(id));
    const auto resumed = manager_->status(id).value();
    EXPECT_EQ(resumed.state, "indiriliyor");
    EXPECT_TRUE(resumed.finished);
}

// Eighty letters of four bytes take more than the 255 bytes a file name may
// have: the folder's name is cut to fit, and the game downloads into it.
TEST_F(DownloadManagerTest, ATitleOfEightyFourByteLettersDownloads) {
    std::string title;
    // Each "\U00020000" takes four bytes in UTF-8, so the title is 320 bytes long.
    for (int i = 0; i < 80; ++i) title += "\U00020000";
    const auto g = game("genis", 11, {{"oyun.bin", 64 * 1024}});
    const auto id = add(g, title);

    const auto status = wait_until_finished(id);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(status.title, title);
    const std::filesystem::path folder = status.folder;
    EXPECT_EQ(folder.parent_path(), root_);
    // The limit applies to the name's bytes, not to its letters.
    EXPECT_LE(folder.filename().native().size(), 255U);
    std::string why;
    EXPECT_TRUE(game_matches(g, folder, &why)) << why;
}

TEST_F(DownloadManagerTest, StatusWhileLivePausedAndResumed) {
    const auto g = game("yavas", 2, {{"buyuk.bin", 6 * 1024 * 1024}});
    // Slow enough to look at the download in flight.
    seeder_.session().get_torrents().front().set_upload_limit(512 * 1024);
    const auto id = add(g, "Yavaş Oyun");

    // Waiting for bytes moved, a nonzero rate and an unfinished download makes sure the pause
    // below lands mid-transfer.
    const auto live = wait_for_status(id, [](const TorrentStatus& s) {
        return s.progress_bytes > 0 && s.download_mbps > 0.0 && !s.finished;
    });
    EXPECT_EQ(live.state, "indiriliyor");
    EXPECT_FALSE(live.finished);
    EXPECT_LT(live.progress_bytes, live.total_bytes);
    // The percent is checked against a helper rather than a literal, because the progress depends
    // on the moment of sampling.
    EXPECT_EQ(live.percent, percent_of(live.progress_bytes, live.total_bytes));
    EXPECT_TRUE(live.eta_seconds.has_value());

    ASSERT_TRUE(manager_->pause(id));
    const auto paused = manager_->status(id).value();
    EXPECT_EQ(paused.state, "duraklatıldı");
    EXPECT_EQ(paused.download_mbps, 0.0);
    EXPECT_EQ(paused.upload_mbps, 0.0);
    EXPECT_EQ(paused.eta_seconds, std::nullopt);
    EXPECT_EQ(paused.error, std::nullopt);

    ASSERT_TRUE(manager_->resume(id));
    const auto resumed = manager_->status(id).value();
    EXPECT_EQ(resumed.state, "indiriliyor");
    EXPECT_FALSE(resumed.finished);
}

TEST_F(DownloadManagerTest, RemoveWithAndWithoutFiles) {
    // Each pass uses its own game and title, so the folders and downloads of the two passes never
    // overlap.
    for (const bool delete_files : {false, true}) {
        SCOPED_TRACE(delete_files ? "with files" : "without files");
        const auto g = game(delete_files ? "silinen" : "kalan", delete_files ? 3 : 4);
        const std::string title = delete_files ? "Silinen" : "Kalan";
        const auto id = add(g, title);
        // Files are on disk before removal, so the existence check below really tests whether
        // removal deleted them.
        wait_until_finished(id);

        ASSERT_TRUE(manager_->remove(id, delete_files));
        EXPECT_EQ(manager_->status(id), std::nullopt);
        EXPECT_TRUE(manager_->downloads().empty());
        // The fixture returns a default handle when no engine torrent has this id, and a default
        // handle is invalid.
        EXPECT_FALSE(engine_handle(id).is_valid());
        for (const auto& file : g.files) {
            // The torrent's name is a subfolder inside the title's folder.
            EXPECT_EQ(std::filesystem::exists(root_ / title / g.name / file.path), !delete_files)
                << file.path;
        }
    }
}

TEST_F(DownloadManagerTest, AddingAgainReturnsTheSameNumberAndReplacesTheEntry) {
    const auto g = game("tekrar", 5);
    // Adding an info hash the engine already has returns the existing number.
    const auto first = add(g, "İlk Ad", 10);
    wait_until_finished(first);

    const auto second = add(g, "Başka: Ad", 11);
    EXPECT_EQ(second, first);
    const auto list = manager_->downloads();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].title, "Başka: Ad");
    EXPECT_EQ(list[0].download_id, 11U);
    // The engine's download stays where it was, and so does the folder the
    // entry names.
    const auto st = engine_handle(first).status(lt::torrent_handle::query_save_path);
    EXPECT_EQ(std::filesystem::path(st.save_path), root_ / "İlk Ad");
    EXPECT_TRUE(st.is_finished);
    EXPECT_EQ(list[0].folder, (root_ / "İlk Ad").string());
    EXPECT_FALSE(std::filesystem::exists(root_ / "Başka Ad"));
}

TEST_F(DownloadManagerTest, NumbersTheEngineNeverGave) {
    const auto g = game("bilinen", 6);
    const auto id = add(g, "Bilinen");
    // These are zero, the next number, and a value far from the real id. None of them belongs to a
    // download.
    for (const std::size_t unknown : {std::size_t{0}, id + 1, id ^ 0x5555U}) {
        SCOPED_TRACE(unknown);
        // Pause and resume answer with the launcher's own "indirme bulunamadı" text.
        EXPECT_EQ(manager_->pause(unknown).error(), CoreError::torrent("indirme bulunamadı"));
        EXPECT_EQ(manager_->resume(unknown).error(), CoreError::torrent("indirme bulunamadı"));
        EXPECT_EQ(manager_->status(unknown), std::nullopt);
        for (const bool delete_files : {false, true}) {
            const auto removed = manager_->remove(unknown, delete_files);
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error().kind(), ErrorKind::Torrent);
            // The engine's own words, not the launcher's.
            EXPECT_FALSE(removed.error().text().empty());
            EXPECT_NE(removed.error().text(), "indirme bulunamadı");
        }
    }
    // The failed calls leave the one real download untouched.
    const auto list = manager_->downloads();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].id, id);
}

TEST_F(DownloadManagerTest, TitlesThatReduceToOneNameShareTheFolder) {
    const auto a = game("birinci", 7);
    const auto b = game("ikinci", 8);
    const auto id_a = add(a, "Kale: Savaşı", 1);
    // "Kale: Savaşı" reduces to the same folder name as "Kale Savaşı". The two games keep separate
    // subfolders inside it because their names differ.
    const auto id_b = add(b, "Kale Savaşı", 2);
    EXPECT_NE(id_a, id_b);
    EXPECT_EQ(wait_until_finished(id_a).folder, wait_until_finished(id_b).folder);
    std::string why;
    EXPECT_TRUE(game_matches(a, root_ / "Kale Savaşı", &why)) << why;
    EXPECT_TRUE(game_matches(b, root_ / "Kale Savaşı", &why)) << why;

    const auto list = manager_->downloads();
    ASSERT_EQ(list.size(), 2U);
    // The list is ordered by ascending id.
    EXPECT_LT(list[0].id, list[1].id);
}

TEST_F(DownloadManagerTest, ADownloadInErrorCarriesTheEnginesText) {
    const auto g = game("bozuk", 9);
    // A folder where the game's first file must go: the engine cannot
    // open it as a file.
    std::filesystem::create_directories(root_ / "Bozuk" / g.name / g.files[0].path / "engel");
    const auto id = add(g, "Bozuk");

    // Waits for the state "hata"; the error text is then compared with the message of the engine's
    // own error code.
    const auto status = wait_for_status(id, [](const TorrentStatus& s) { return s.state == "hata"; });
    ASSERT_TRUE(status.error.has_value());
    const auto engine = engine_handle(id).status();
    EXPECT_EQ(*status.error, engine.errc.message());
    EXPECT_FALSE(status.error->empty());
    // Rates and ETA are cleared while the download is in error, as they are while paused.
    EXPECT_EQ(status.download_mbps, 0.0);
    EXPECT_EQ(status.upload_mbps, 0.0);
    EXPECT_EQ(status.eta_seconds, std::nullopt);
    EXPECT_FALSE(status.finished);
}

TEST_F(DownloadManagerTest, AGameAddedAgainReusesItsFilesOnDisk) {
    const auto g = game("yeniden", 10);
    const auto id = add(g, "Yeniden");
    wait_until_finished(id);
    // Passing false keeps the downloaded files on disk.
    ASSERT_TRUE(manager_->remove(id, false));

    // Nobody seeds it any more: only the files already there can finish it.
    seeder_.session().remove_torrent(seeder_.session().get_torrents().front());
    // The engine removes torrents asynchronously, so the test waits until the seeder really holds
    // none before adding again.
    ASSERT_TRUE(wait_until([&] { return seeder_.session().get_torrents().empty(); }));
    const auto again = add(g, "Yeniden");
    const auto status = wait_until_finished(again);
    // Full progress with no seeder left shows that the engine's check accepted the files already
    // there.
    EXPECT_EQ(status.progress_bytes, status.total_bytes);
    std::string why;
    EXPECT_TRUE(game_matches(g, root_ / "Yeniden", &why)) << why;
}

// A port of 127.0.0.1 that takes no connection: one just let go.
std::uint16_t closed_port() {
    // The address's port is left at zero, so bind lets the system pick a free loopback port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // getsockname writes the chosen port back into the address. Closing the socket then leaves
    // that port with no listener.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST_F(DownloadManagerTest, AnEngineThatEndedWithoutTellingTheTrackerHidesNoSeeder) {
    const auto g = game("terk", 12);
    // An earlier engine of this machine, ended while its last announce was
    // unanswered, whose peer id sorts after every other: the tracker lists
    // it after the seeder.
    tracker_.list_peer(g.info_hash, std::string(20, '\xff'), closed_port());
    // The dead peer must not keep the download from reaching the real seeder.
    const auto id = add(g, "Terk");
    wait_until_finished(id);
    std::string why;
    EXPECT_TRUE(game_matches(g, root_ / "Terk", &why)) << why;
}

TEST_F(DownloadManagerTest, TorrentFileChecks) {
    const std::string eight_mib(8 * 1024 * 1024, 'd');
    struct Row {
        const char* name;
        std::string bytes;
        std::optional<std::string> own_text;  // none: the engine's text
    };
    // Size is checked first: 0 bytes and 8 MiB + 1 byte are refused, while exactly 8 MiB passes
    // that check. Bytes that are not a dictionary get the launcher's text; inputs starting a
    // dictionary reach the engine and carry its text.
    const Row rows[] = {
        {"empty", "", "torrent dosyası geçersiz boyutta"},
        {"one byte too many", eight_mib + "d", "torrent dosyası geçersiz boyutta"},
        {"not a dictionary", "<html></html>", "geçerli bir torrent dosyası değil"},
        {"a list", "le", "geçerli bir torrent dosyası değil"},
        {"exactly 8 MiB", eight_mib, std::nullopt},
        {"a dictionary without info", "d3:fooi1ee", std::nullopt},
        {"broken bencoding", "d3:foo", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto added = manager_->add_torrent(row.bytes, "Oyun", 1);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().kind(), ErrorKind::Torrent);
        if (row.own_text) {
            EXPECT_EQ(added.error().text(), *row.own_text);
        } else {
            EXPECT_FALSE(added.error().text().empty());
            for (const char* own : {"torrent dosyası geçersiz boyutta", "geçerli bir torrent dosyası değil",
                                    "torrent eklenemedi"}) {
                // The engine's text must not be any of the launcher's three texts, "torrent
                // eklenemedi" included.
                EXPECT_NE(added.error().text(), own);
            }
        }
    }
    // A refused add leaves no entry in either the manager or the engine.
    EXPECT_TRUE(manager_->downloads().empty());
    EXPECT_TRUE(manager_->session().get_torrents().empty());
}

}  // namespace
}  // namespace mervak::test
