// One engine per profile: a second launcher on the profile, a process of its
// own as it is on a desktop, starts no engine while the first runs one, and
// leaves the first one's games alone.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>

#include "core/downloads/download_manager.h"
#include "core/downloads/engine_lock.h"
#include "tests/support/game_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace mervak::test {
namespace {

namespace fs = std::filesystem;

// Set in the child that plays the second launcher: the folder of its order
// ("klasor": the download folder to start on, "oyun.torrent": the first
// one's game) and of its answer ("sonuc").
constexpr const char* kSecondLauncher = "MERVAK_TEST_SECOND_LAUNCHER";
constexpr const char* kStarted = "motor başladı";

// What a second launcher on the profile did before: start an engine on the
// download folder, add the same game under the same title, and remove it
// with its files.
void play_second_launcher(const fs::path& order) {
    std::string answer = kStarted;
    if (auto created = DownloadManager::create(read_file(order / "klasor")); !created) {
        answer = created.error().debug();
    } else if (auto id = (*created)->add_torrent(read_file(order / "oyun.torrent"), "Tek Motor", 1)) {
        (void)(*created)->remove(*id, true);
    }
    write_file(order / "sonuc", answer);
}

// Runs the current case once more in a child process of this profile (the
// same environment) with `order` in kSecondLauncher; returns its answer.
// Spawned, not forked: this process runs the engine's threads.
std::string second_launcher(const fs::path& order) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<std::string> vars = {std::string(kSecondLauncher) + "=" + order.string()};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(vars.front().data());
    env.push_back(nullptr);
    fs::remove(order / "sonuc");
    pid_t child = -1;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) {
        ADD_FAILURE() << "the second launcher did not start";
        return {};
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second launcher failed: " << status;
    return read_file(order / "sonuc");
}

TEST(OneEngine, ASecondLauncherOnTheProfileStartsNoEngineAndLeavesTheGamesOfTheFirst) {
    if (const char* order = std::getenv(kSecondLauncher)) {
        play_second_launcher(order);
        return;
    }
    // The first launcher's game, already whole in its folder: the engine
    // checks the files and finds it finished.
    TempDir scratch;
    const fs::path root = scratch.path() / "oyunlar";
    const auto g = make_game(root / "Tek Motor", "tek", {{"oyun.bin", 64 * 1024}, {"veri/harita.dat", 1000}},
                             "http://127.0.0.1:9/duyuru", 501);
    auto created = DownloadManager::create(root);
    ASSERT_TRUE(created) << created.error().debug();
    auto manager = std::move(*created);
    const auto id = manager->add_torrent(g.torrent, "Tek Motor", 1);
    ASSERT_TRUE(id) << id.error().debug();
    ASSERT_TRUE(wait_until([&] {
        const auto status = manager->status(*id);
        return status && status->finished;
    }));
    const fs::path order = scratch.path() / "ikinci";
    fs::create_directories(order);
    write_file(order / "oyun.torrent", g.torrent);

    struct Row {
        const char* what;
        fs::path folder;  // the second launcher's download folder
        bool first_runs;
        std::string answer;
    };
    const Row rows[] = {
        {"the same download folder", root, true, engine_held_elsewhere().debug()},
        {"a download folder of its own", scratch.path() / "baska", true, engine_held_elsewhere().debug()},
        // The first launcher has ended: its lock went with its engine.
        {"the first has ended", scratch.path() / "baska", false, kStarted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.first_runs) manager.reset();
        write_file(order / "klasor", row.folder.string());
        EXPECT_EQ(second_launcher(order), row.answer);
        std::string why;
        EXPECT_TRUE(game_matches(g, root / "Tek Motor", &why)) << why;
        if (row.first_runs) {
            const auto status = manager->status(*id);
            EXPECT_TRUE(status && status->finished);
        }
    }
}

}  // namespace
}  // namespace mervak::test
