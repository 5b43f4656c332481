// Titles that reduce to one folder name share that folder: no download may
// write a path another one writes, and removing one with its files leaves
// every path of the others.
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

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

}  // namespace
}  // namespace mervak::test
