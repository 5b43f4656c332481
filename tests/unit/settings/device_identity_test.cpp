/*
 * Tests how the device name, the device id and the default settings are formed. `device_name_from`
 * takes the computer name, the host name and a system name, and appends " (Linux)". It falls back
 * to "Bilgisayar" and cuts the result to 80 Unicode scalar values. `Settings::defaults` reads
 * HOME, XDG_CONFIG_HOME and COMPUTERNAME from the environment, which the last test sets.
 */
#include "core/settings/device_identity.h"

#include <regex>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

// The sources are tried in order. A source that is null or not valid UTF-8 is skipped. A source
// that is present but blank ends the search with the fallback name.
TEST(DeviceName, FromTheFirstUsableSource) {
    struct Row {
        const char* computername;
        const char* hostname;
        std::optional<std::string> system;
        std::string expected;
    };
    // With 74 characters, the name plus the 8-character " (Linux)" is 82; the cut to 80 keeps "
    // (Linu".
    const std::string ninety(90, 'A');
    const std::string seventy_four(74, 'A');
    std::string ninety_s;
    // Each "ş" is two bytes in UTF-8, so 90 of them are 180 bytes. The cut must count characters,
    // leaving 80 of them, which is 160 bytes.
    for (int i = 0; i < 90; ++i) ninety_s += "ş";
    std::string eighty_s;
    for (int i = 0; i < 80; ++i) eighty_s += "ş";
    const Row rows[] = {
        {"PC-01", "host", "system", "PC-01 (Linux)"},
        // A blank name found first is "Bilgisayar"; the next source is not asked.
        {" ", "host", "system", "Bilgisayar (Linux)"},
        {"\t\u3000", nullptr, "system", "Bilgisayar (Linux)"},
        {"", "host", "system", "Bilgisayar (Linux)"},
        // Used untrimmed.
        {" PC-01 ", nullptr, std::nullopt, " PC-01  (Linux)"},
        {nullptr, "host", "system", "host (Linux)"},
        {"PC-\xFF", "host", "system", "host (Linux)"},  // not UTF-8 counts as unset
        {nullptr, nullptr, "system", "system (Linux)"},
        {nullptr, "\xFF", "system", "system (Linux)"},
        {nullptr, nullptr, std::nullopt, "Bilgisayar (Linux)"},
        {nullptr, nullptr, "\xFF", "Bilgisayar (Linux)"},
        // Cut to 80 scalar values, not bytes: the suffix goes first.
        {ninety.c_str(), nullptr, std::nullopt, std::string(80, 'A')},
        {ninety_s.c_str(), nullptr, std::nullopt, eighty_s},
        {seventy_four.c_str(), nullptr, std::nullopt, seventy_four + " (Linu"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // The optional system name is passed as it stands, so `std::nullopt` stands for an absent
        // system source.
        EXPECT_EQ(device_name_from(row.computername, row.hostname, row.system), row.expected);
    }
}

TEST(DeviceId, RandomVersion4UuidInHex) {
    // 32 lower-case hex digits with no hyphens. The 13th digit is the version 4 and the 17th is
    // the variant, one of 8, 9, a or b.
    const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    const std::string first = new_device_id();
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    // Two calls must differ, so the id is not fixed or cached.
    EXPECT_NE(new_device_id(), first);
}

TEST(SettingsDefaults, DownloadFolderAndIdentity) {
    test::TempDir dir;
    test::ScopedEnv env;
    // The scoped environment points HOME and the config folder into the temporary directory, so no
    // real user file is read.
    env.set("HOME", (dir.path() / "home").string())
        .set("XDG_CONFIG_HOME", (dir.path() / "config").string())
        .set("COMPUTERNAME", "PC-01");
    // No Downloads folder configured: the home folder.
    Settings s = Settings::defaults();
    EXPECT_EQ(s.download_dir, dir.path() / "home/MERVAK Oyunlar");
    EXPECT_EQ(s.device_name, "PC-01 (Linux)");
    EXPECT_EQ(s.upload_limit_kb, 0u);
    EXPECT_TRUE(s.keep_seeding);
    // Each call to `defaults` makes a new device id.
    EXPECT_NE(Settings::defaults().device_id, s.device_id);

    fs::create_directories(dir.path() / "config");
    // A user-dirs file with `$HOME` in the download entry is expanded against HOME; the game
    // folder name is appended to it.
    test::write_file(dir.path() / "config/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
    EXPECT_EQ(Settings::defaults().download_dir, dir.path() / "home/İndirilenler/MERVAK Oyunlar");
    test::write_file(dir.path() / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/indir\"\n");
    EXPECT_EQ(Settings::defaults().download_dir, fs::path("/srv/indir/MERVAK Oyunlar"));
    // An absolute download entry is used as given, and computing the defaults creates no folder.
    EXPECT_FALSE(fs::exists("/srv/indir"));  // nothing is created
}

}  // namespace
}  // namespace mervak
