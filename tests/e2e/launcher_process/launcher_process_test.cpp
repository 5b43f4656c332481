// The launcher as the desktop starts it: its own command-line links are
// dispatched once, after the start; a second launch hands its links to the
// running launcher and ends with exit code 0.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_bus.h"
#include "tests/support/site/test_site.h"
#include "tests/support/spawned_launcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace mervak::test {
namespace {

using namespace std::chrono_literals;

class Launcher : public SpawnedLauncher {
public:
    // `data_home` replaces the XDG data home (the web view's data folder).
    Launcher(const std::filesystem::path& home, const std::vector<std::string>& arguments,
             std::optional<std::filesystem::path> data_home = std::nullopt)
        : SpawnedLauncher(LAUNCHER, home, arguments, std::move(data_home)) {}
};

class LauncherProcess : public ::testing::Test {
protected:
    void SetUp() override { write_launcher_settings(home_.path(), site_.url()); }

    std::string log() const { return launcher_log(home_.path()); }

    // The second of the day at which the first line holding `text` was
    // written, from the line's UTC time ("...T18:04:05.123456Z").
    std::optional<double> logged_at(const std::string& text) const {
        const std::string all = log();
        const auto at = all.find(text);
        if (at == std::string::npos) return std::nullopt;
        const auto line = all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1;
        const auto time = all.substr(line, all.find(' ', line) - line);
        if (time.size() < 27) return std::nullopt;
        return std::stod(time.substr(11, 2)) * 3600 + std::stod(time.substr(14, 2)) * 60 +
               std::stod(time.substr(17, 9));
    }

    int calls(std::string_view path) const { return static_cast<int>(site_.calls_to(path).size()); }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    PrivateBus bus_;
    TempDir home_;
    TestSite site_{TestSiteOptions{"127.0.0.1", 0, {}, {}, {}}};
};

TEST_F(LauncherProcess, CommandLineLinksAreDispatchedOnceAfterTheStart) {
    Launcher launcher(home_.path(), {"mervak://oyun/komut-satiri", "baska", "MERVAK://bilinmeyen/yol"});
    ASSERT_TRUE(wait_until([&] { return calls("/oyun/komut-satiri") == 1; })) << log();
    ASSERT_TRUE(wait_until([&] { return count(log(), "tanınmayan bağlantı yok sayıldı") == 1; })) << log();
    // The scheme is registered just after the start task began its wait.
    const auto registered = logged_at("mervak:// protokolü kayıtlı");
    const auto dispatched = logged_at("tanınmayan bağlantı yok sayıldı");
    ASSERT_TRUE(registered && dispatched) << log();
    // A start just before midnight finishes the next day.
    const double waited = *dispatched - *registered + (*dispatched < *registered ? 86400 : 0);
    EXPECT_GE(waited, 0.5) << log();
    // Nothing else dispatches them again.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(calls("/oyun/komut-satiri"), 1);
    EXPECT_EQ(count(log(), "tanınmayan bağlantı yok sayıldı"), 1);
    EXPECT_EQ(count(log(), "MERVAK 1.0.0 başlıyor"), 1);
    EXPECT_EQ(count(log(), "pencere açılıyor: " + site_.url() + "/"), 1);
    EXPECT_EQ(count(log(), "mervak:// protokolü kayıtlı"), 1);
    EXPECT_TRUE(launcher.running());
}

TEST_F(LauncherProcess, SecondLaunchHandsItsLinksOver) {
    Launcher first(home_.path(), {});
    ASSERT_TRUE(wait_until([&] { return calls("/") == 1; })) << log();
    ASSERT_TRUE(wait_until([&] { return count(log(), "mervak:// protokolü kayıtlı") == 1; })) << log();

    Launcher second(home_.path(), {"mervak://bilinmeyen", "mervak://oyun/ikinci"});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(wait_until([&] { return calls("/oyun/ikinci") == 1; })) << log();
    EXPECT_TRUE(wait_until([&] { return count(log(), "tanınmayan bağlantı yok sayıldı") == 1; })) << log();

    Launcher third(home_.path(), {});
    EXPECT_EQ(third.wait(), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(calls("/oyun/ikinci"), 1);
    EXPECT_EQ(count(log(), "tanınmayan bağlantı yok sayıldı"), 1);
    // Only the first launch opened a window and checked the site.
    EXPECT_EQ(calls("/api/v1/durum"), 1);
    EXPECT_TRUE(first.running());
}

// The copy a settings save cut short left is removed by the next start, and
// only by the launcher that runs: a launch that hands over may meet a save of
// the running one under way.
TEST_F(LauncherProcess, StartRemovesOnlyTheCopyASaveCutShortLeft) {
    const auto config = launcher_config_dir(home_.path());
    const std::string settings = read_file(config / "ayarlar.json");
    write_file(config / "ayarlar.json.yeni", "{\"server\": ");
    write_file(config / "ayarlar.json.Ab12Cd", "kullanıcının dosyası");

    Launcher first(home_.path(), {});
    ASSERT_TRUE(wait_until([&] { return calls("/") == 1; })) << log();
    EXPECT_FALSE(std::filesystem::exists(config / "ayarlar.json.yeni"));
    EXPECT_EQ(read_file(config / "ayarlar.json.Ab12Cd"), "kullanıcının dosyası");
    EXPECT_EQ(read_file(config / "ayarlar.json"), settings);

    write_file(config / "ayarlar.json.yeni", "{\"server\": ");
    Launcher second(home_.path(), {});
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(config / "ayarlar.json.yeni"));
}

TEST_F(LauncherProcess, WindowThatCannotBeBuiltStopsTheStart) {
    // The web view's data folder would lie under a file.
    write_file(home_.path() / "dosya", "x");
    Launcher launcher(home_.path(), {}, home_.path() / "dosya");
    EXPECT_EQ(launcher.wait(), 128 + SIGABRT);
    EXPECT_NE(launcher.standard_error().find("MERVAK başlatılamadı: "), std::string::npos)
        << launcher.standard_error();
    EXPECT_EQ(count(log(), "MERVAK 1.0.0 başlıyor"), 1);
}

}  // namespace
}  // namespace mervak::test
