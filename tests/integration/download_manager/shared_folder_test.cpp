// Titles that reduce to one folder name share that folder: no download may
// write a path another one writes, and removing one with its files leaves
// every path of the others.
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "tests/support/working_folder.h"

namespace mervak::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSmall = 64 * 1024;

CoreError overlap_error(const std::string& title) {
    return CoreError::torrent("bu indirmenin dosyaları \"" + title +
                              "\" indirmesinin dosyalarıyla çakışıyor");
}

TEST_F(DownloadManagerTest, ADownloadWhoseFilesOverlapAnotherInItsFolderIsRefused) {
    struct Torrent {
        std::string name;  // empty: a single-file torrent
        std::vector<GameFile> files;
    };
    struct Row {
        const char* what;
        Torrent first;
        Torrent second;
        bool overlap;
    };
    const Row rows[] = {
        {"one single file in both", {"", {{"ortak.bin", kSmall}}}, {"", {{"ortak.bin", kSmall + 1}}}, true},
        {"one file in a game folder of one name",
         {"Ortak", {{"a.bin", kSmall}, {"veri/x.dat", 1000}}},
         {"Ortak", {{"b.bin", kSmall}, {"veri/x.dat", 2000}}},
         true},
        {"a file where the other needs a folder",
         {"", {{"veri", kSmall}}},
         {"veri", {{"x.dat", kSmall}}},
         true},
        {"folders in common, files not",
         {"Ortak", {{"a.bin", kSmall}, {"veri/x.dat", 1000}}},
         {"Ortak", {{"b.bin", kSmall}, {"veri/y.dat", 2000}}},
         false},
    };
    std::uint64_t seed = 100;
    std::size_t listed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string n = std::to_string(seed);
        const auto first = game_in("ilk-" + n, row.first.name, ++seed, row.first.files);
        const auto second = game_in("ikinci-" + n, row.second.name, ++seed, row.second.files);
        // Both titles reduce to "Ortak <n>".
        const auto folder = root_ / ("Ortak " + n);
        const auto first_id = add(first, "Ortak: " + n, 3);
        wait_until_finished(first_id);
        ++listed;

        const auto second_added = manager_->add_torrent(second.torrent, "Ortak " + n, 4);
        if (row.overlap) {
            ASSERT_FALSE(second_added);
            EXPECT_EQ(second_added.error(), overlap_error("Ortak: " + n));
        } else {
            ASSERT_TRUE(second_added) << second_added.error().debug();
            EXPECT_EQ(wait_until_finished(*second_added).folder, folder.string());
            ++listed;
            std::string why;
            EXPECT_TRUE(game_matches(second, folder, &why)) << why;
        }
        EXPECT_EQ(manager_->downloads().size(), listed);
        EXPECT_EQ(manager_->session().get_torrents().size(), listed);
        std::string why;
        EXPECT_TRUE(game_matches(first, folder, &why)) << why;
    }
}

TEST_F(DownloadManagerTest, RemovingWithFilesLeavesThePathsOfTheOthersInTheFolder) {
    const auto first = game_in("ilk", "Ortak", 201, {{"a.bin", kSmall}, {"veri/x.dat", 1000}});
    const auto second = game_in("ikinci", "Ortak", 202, {{"b.bin", kSmall}, {"veri/y.dat", 2000}});
    const auto folder = root_ / "Ortak Oyun";
    const auto first_id = add(first, "Ortak: Oyun");
    const auto second_id = add(second, "Ortak Oyun");
    wait_until_finished(first_id);
    wait_until_finished(second_id);

    ASSERT_TRUE(manager_->remove(first_id, true));
    EXPECT_FALSE(fs::exists(folder / "Ortak" / "a.bin"));
    EXPECT_FALSE(fs::exists(folder / "Ortak" / "veri" / "x.dat"));
    std::string why;
    EXPECT_TRUE(game_matches(second, folder, &why)) << why;

    // The last one takes the folders it was using with it.
    ASSERT_TRUE(manager_->remove(second_id, true));
    EXPECT_FALSE(fs::exists(folder / "Ortak"));
    EXPECT_TRUE(manager_->downloads().empty());
}

TEST_F(DownloadManagerTest, RemovingWithFilesNeverFollowsALinkOutOfTheFolder) {
    const auto g = game("bagli", 203, {{"oyun.bin", kSmall}, {"veri/harita.dat", kSmall}});
    const auto id = add(g, "Bağlı");
    wait_until_finished(id);
    // The game's sub-folder now leads somewhere else.
    const auto inside = root_ / "Bağlı" / g.name / "veri";
    const auto outside = scratch_.path() / "baska-yer";
    fs::rename(inside, outside);
    fs::create_directory_symlink(outside, inside);

    ASSERT_TRUE(manager_->remove(id, true));
    EXPECT_TRUE(fs::exists(outside / "harita.dat"));
    EXPECT_FALSE(fs::exists(root_ / "Bağlı" / g.name / "oyun.bin"));
}

// The download folder as the settings give it, relative or in any spelling,
// is one folder for the whole run: the one it names when the manager starts,
// as the system resolves it. A link before ".." is followed as the folder
// check's own creation followed it ("bag/../indirilenler" with "bag" a link
// to "gercek/alt" is "gercek/indirilenler", never "indirilenler"). A game
// added again keeps its folder in the engine's spelling, an overlapping game
// is still refused after it, and a removal deletes the game's files there.
TEST_F(DownloadManagerTest, EverySpellingOfTheDownloadFolderIsTheOneFolderItNamedAtTheStart) {
    struct Row {
        std::string spelling;  // taken in the working folder "calisma-<n>" of the row
        fs::path folder;       // under that working folder
    };
    const std::string absolute = (scratch_.path() / "mutlak").string();
    const Row rows[] = {
        {"goreli", "goreli"},
        {"./goreli", "goreli"},
        {"goreli//alt/", "goreli/alt"},
        {"./goreli/./alt//", "goreli/alt"},
        {absolute + "//alt/", "../mutlak/alt"},
        {"bag/../indirilenler", "gercek/indirilenler"},
        {"./bag/..//indirilenler/", "gercek/indirilenler"},
    };
    // Each row starts a manager of its own: the profile runs one engine.
    manager_.reset();
    // The working folder moves on after each start.
    const auto elsewhere = scratch_.path() / "baska";
    fs::create_directories(elsewhere);
    const WorkingFolder moved(elsewhere);
    std::uint64_t seed = 400;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spelling);
        const std::string n = std::to_string(seed);
        const auto work = scratch_.path() / ("calisma-" + n);
        fs::create_directories(work / "gercek" / "alt");
        fs::create_directory_symlink(work / "gercek" / "alt", work / "bag");
        std::shared_ptr<DownloadManager> manager;
        {
            const WorkingFolder in(work);
            auto created = DownloadManager::create(row.spelling);
            ASSERT_TRUE(created) << created.error().debug();
            manager = *created;
        }
        const auto folder = (fs::canonical(work) / row.folder).lexically_normal() / "Ortak";
        const auto first = game_in("ilk-" + n, "", ++seed, {{"oyun.bin", kSmall}});
        const auto second = game_in("ikinci-" + n, "", ++seed, {{"oyun.bin", kSmall + 1}});
        const auto finished = [&](std::size_t id) {
            std::optional<TorrentStatus> status;
            EXPECT_TRUE(wait_until([&] {
                status = manager->status(id);
                return status && status->finished;
            }));
            return status.value_or(TorrentStatus{});
        };

        const auto first_id = manager->add_torrent(first.torrent, "Ortak", 1);
        ASSERT_TRUE(first_id) << first_id.error().debug();
        EXPECT_EQ(finished(*first_id).folder, folder.string());
        const auto refused = manager->add_torrent(second.torrent, "Ortak", 2);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), overlap_error("Ortak"));

        const auto again = manager->add_torrent(first.torrent, "Ortak", 1);
        ASSERT_TRUE(again) << again.error().debug();
        EXPECT_EQ(*again, *first_id);
        const auto still_refused = manager->add_torrent(second.torrent, "Ortak", 2);
        ASSERT_FALSE(still_refused);
        EXPECT_EQ(still_refused.error(), overlap_error("Ortak"));
        EXPECT_EQ(finished(*first_id).folder, folder.string());
        std::string why;
        EXPECT_TRUE(game_matches(first, folder, &why)) << why;
        EXPECT_FALSE(fs::exists(work / "indirilenler"));

        ASSERT_TRUE(manager->remove(*first_id, true));
        EXPECT_FALSE(fs::exists(folder / "oyun.bin"));
    }
}

}  // namespace
}  // namespace mervak::test
