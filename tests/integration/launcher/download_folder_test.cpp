// The download-folder guard as a page reaches it: the folder command's JSON
// argument, a settings file written by hand, a game's own folder under an
// accepted download folder, what stands at the name the check once used for
// its probe, and many checks of one folder at once.
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "shell/commands/command_args.h"
#include "shell/commands/download_commands.h"
#include "shell/commands/settings_commands.h"
#include "tests/support/fifo_guard.h"
#include "webview/arg_reader.h"

namespace mervak::test {
namespace {

namespace commands = shell::commands;
namespace fs = std::filesystem;

template <typename T>
std::string error_of(const T& r) {
    return r ? "ok" : r.error().debug();
}

const std::string kNul = "BadPath(\"klasör adında geçersiz bir karakter (NUL) var\")";
const std::string kStartup =
    "BadPath(\"buraya indirilemez (başlangıç klasörü). İndirilenler ya da Belgeler altında bir klasör "
    "seç.\")";

class DownloadFolderTest : public LauncherTest {
protected:
    // A game whose own folder would be the autostart folder under ~/.config,
    // and one whose folder is harmless.
    std::vector<SiteGame> site_games() const override {
        return {{7, "autostart", "autostart", "Kurulum", "torrent", {{"evil.desktop", 300}}, {}},
                {8, "kara-orman", "Kara Orman", "Kurulum", "torrent", {{"oyun.bin", 64 * 1024}}, {}}};
    }

    // `dir` as the page sends it: the command's arguments as JSON text.
    Result<std::string> set_download_dir_from_page(const std::string& dir) {
        const auto args = nlohmann::json::parse(nlohmann::json({{"dir", dir}}).dump());
        webview::ArgReader reader(args, "set_download_dir");
        const auto read = commands::read_set_download_dir(reader);
        EXPECT_TRUE(read) << reader.error();
        return commands::set_download_dir(*state_, read ? read->dir : "");
    }
};

TEST_F(DownloadFolderTest, FolderCommandRefusesOtherSpellingsAndNul) {
    const fs::path config = home_.path() / ".config";
    const std::pair<std::string, std::string> cases[] = {
        {config.string() + "/autostart", kStartup},
        {config.string() + "//autostart", kStartup},
        {config.string() + "/./autostart", kStartup},
        {config.string() + "/oyun/../autostart/", kStartup},
        {(home_.path() / "istenen").string() + std::string("\0geri", 5), kNul},
    };
    for (const auto& [dir, expected] : cases) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(error_of(set_download_dir_from_page(dir)), expected);
    }
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(home_.path() / "istenen"));
    EXPECT_EQ(state_->settings(), settings_);
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(DownloadFolderTest, SettingsFileWithNulStartsNoEngine) {
    fs::create_directories(config_dir());
    Settings stored = settings_;
    stored.download_dir = (home_.path() / "istenen").string() + std::string("\0geri", 5);
    write_file(settings_path(), settings_record(stored)->dump(2));
    ASSERT_EQ(Settings::load().download_dir, stored.download_dir);
    state_ = make_state(Settings::load());
    shell::manage_state(state_);
    sign_in();
    EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, 7)), kNul);
    EXPECT_EQ(state_->downloads_if_started(), nullptr);
    EXPECT_FALSE(fs::exists(home_.path() / "istenen"));
}

TEST_F(DownloadFolderTest, GameFolderIsGuardedLikeTheDownloadFolder) {
    sign_in();
    ASSERT_EQ(error_of(commands::set_download_dir(*state_, (home_.path() / ".config").string())), "ok");
    EXPECT_EQ(error_of(commands::start_download_inner(app(), *state_, 7)), kStartup);
    EXPECT_FALSE(fs::exists(home_.path() / ".config" / "autostart"));
    auto manager = state_->downloads_if_started();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->downloads().empty());
}

// What stands at the name the folder check once used for its probe is
// neither written through nor waited on nor removed: a hard link to a
// document leaves the document as it was, and a FIFO holds neither the
// folder command nor the engine's start, which checks the folder while it
// holds the manager's slot.
TEST_F(DownloadFolderTest, TheProbeNeitherWritesThroughNorWaitsOnWhatStandsAtItsName) {
    const fs::path folder = home_.path() / "secilen";
    fs::create_directories(folder);
    const fs::path document = home_.path() / "belge.txt";
    write_file(document, "kullanıcının belgesi");
    const fs::path probe = folder / ".mervak-yazma-testi";

    fs::create_hard_link(document, probe);
    EXPECT_EQ(
        error_of(answer_despite_fifo(probe, [&] { return set_download_dir_from_page(folder.string()); })),
        "ok");
    EXPECT_EQ(read_file(document), "kullanıcının belgesi");
    EXPECT_EQ(fs::hard_link_count(document), 2u);

    fs::remove(probe);
    ASSERT_EQ(::mkfifo(probe.c_str(), 0600), 0);
    EXPECT_EQ(
        error_of(answer_despite_fifo(probe, [&] { return set_download_dir_from_page(folder.string()); })),
        "ok");
    sign_in();
    const auto started =
        answer_despite_fifo(probe, [&] { return commands::start_download_inner(app(), *state_, 8); });
    ASSERT_EQ(error_of(started), "ok");
    EXPECT_EQ(started->folder, (folder / "Kara Orman").string());
    EXPECT_TRUE(fs::is_fifo(probe));
    EXPECT_EQ(read_file(document), "kullanıcının belgesi");
}

// A page that sets one folder many times at once, with a download among the
// calls that starts the engine on that folder: every check of the folder
// runs beside others, and none refuses it. Each round starts a new engine.
TEST_F(DownloadFolderTest, ChecksOfOneFolderAtOnceFromThePageNeverRefuseIt) {
    constexpr int kRounds = 10;
    constexpr int kSettings = 40;
    const std::string folder = settings_.download_dir.string();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        state_ = make_state(settings_);
        shell::manage_state(state_);
        sign_in();
        std::vector<std::future<std::string>> answers;
        for (int i = 0; i <= kSettings; ++i) {
            answers.push_back(std::async(std::launch::async, [&, i] {
                if (i == kSettings / 2) return error_of(commands::start_download_inner(app(), *state_, 8));
                return error_of(commands::set_download_dir(*state_, folder));
            }));
        }
        for (auto& answer : answers) EXPECT_EQ(answer.get(), "ok");
    }
}

}  // namespace
}  // namespace mervak::test
