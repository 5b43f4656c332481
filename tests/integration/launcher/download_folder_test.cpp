// The download-folder guard as a page reaches it: the folder command's JSON
// argument, a settings file written by hand, and a game's own folder under an
// accepted download folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "shell/commands/command_args.h"
#include "shell/commands/download_commands.h"
#include "shell/commands/settings_commands.h"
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
    // A game whose own folder would be the autostart folder under ~/.config.
    std::vector<SiteGame> site_games() const override {
        return {{7, "autostart", "autostart", "Kurulum", "torrent", {{"evil.desktop", 300}}, {}}};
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

}  // namespace
}  // namespace mervak::test
