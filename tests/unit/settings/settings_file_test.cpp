/*
 * Tests reading, repairing and writing the settings file under the XDG config folder. `load` never
 * writes: a file with any fault gives the complete defaults, and a bad server or device id is
 * replaced in memory only. `save` writes an exact JSON form through a copy of fixed name that is
 * renamed over the file. The save step hook lets a test stop a save at each step, and
 * `discard_unfinished_save` removes a copy left by a save that never finished.
 */
#include <csignal>

#include <gtest/gtest.h>

#include "core/base/version.h"
#include "core/settings/replace_file.h"
#include "core/settings/settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mervak {
namespace {

namespace fs = std::filesystem;

// Reference file whose fields equal those of `good()`; each line ends with a comma or, for the
// last, a newline.
const char* const kGoodFile = R"json({
  "server": "https://oyun.example",
  "download_dir": "/home/ayse/Oyunlar",
  "device_id": "0123456789abcdef0123456789abcdef",
  "device_name": "PC-01 (Linux)",
  "upload_limit_kb": 250,
  "keep_seeding": false
})json";

// The file's fields when only the named field is different.
std::string good_file_with(const std::string& key, const std::string& value) {
    // The value starts after the quoted key, the colon and the space, which is key length plus 4.
    // It runs to the next comma or newline, so for "keep_seeding" it ends at the newline before
    // the brace.
    std::string text = kGoodFile;
    const auto at = text.find("\"" + key + "\": ");
    const auto start = at + key.size() + 4;
    text.replace(start, text.find_first_of(",\n", start) - start, value);
    return text;
}

// Each test gets its own temporary HOME and config folder. The fixed COMPUTERNAME and cleared
// HOSTNAME make the default device name "TEST-PC (Linux)".
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", (dir_.path() / "home").string())
            .set("XDG_CONFIG_HOME", (dir_.path() / "config").string())
            .set("COMPUTERNAME", "TEST-PC")
            .set("HOSTNAME", std::nullopt);
    }

    // Expected path: the config folder, then "MERVAK", then "ayarlar.json".
    fs::path file() const { return dir_.path() / "config/MERVAK/ayarlar.json"; }

    // The entries of the settings folder, used to show that no temporary or extra file is left.
    std::vector<fs::path> folder_entries() const {
        return {fs::directory_iterator(file().parent_path()), fs::directory_iterator()};
    }

    void write(const std::string& bytes) {
        fs::create_directories(file().parent_path());
        test::write_file(file(), bytes);
    }

    // Fields in declaration order: server, download folder, device id, device name, upload limit,
    // keep seeding.
    static Settings good() {
        return {"https://oyun.example",
                "/home/ayse/Oyunlar",
                "0123456789abcdef0123456789abcdef",
                "PC-01 (Linux)",
                250,
                false};
    }

    // The complete defaults: nothing of the file survives.
    void expect_defaults(const Settings& s) const {
        // A fresh 32-character id that differs from the file's shows the stored id was not kept.
        EXPECT_EQ(s.server, kDefaultServerUrl);
        EXPECT_EQ(s.download_dir, dir_.path() / "home/MERVAK Oyunlar");
        EXPECT_EQ(s.device_id.size(), 32u);
        EXPECT_NE(s.device_id, good().device_id);
        EXPECT_EQ(s.device_name, "TEST-PC (Linux)");
        EXPECT_EQ(s.upload_limit_kb, 0u);
        EXPECT_TRUE(s.keep_seeding);
    }

    test::TempDir dir_;
    test::ScopedEnv env_;
};

TEST_F(SettingsFile, PathsFollowTheConfigFolder) {
    EXPECT_EQ(config_dir(), dir_.path() / "config/MERVAK");
    EXPECT_EQ(settings_path(), file());
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    env_.set("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(settings_path(), dir_.path() / "home/.config/MERVAK/ayarlar.json");
}

TEST_F(SettingsFile, NoFileGivesDefaultsAndCreatesNothing) {
    expect_defaults(Settings::load());
    // Loading with no file must not create the config folder.
    EXPECT_FALSE(fs::exists(dir_.path() / "config"));
}

TEST_F(SettingsFile, ValidFilesAreReadAsTheyStand) {
    struct Row {
        const char* what;
        std::string text;
        Settings expected;
    };
    // 4294967295 is the largest 32-bit value and must be accepted; one more is rejected in the
    // next test.
    Settings max_limit = good();
    max_limit.upload_limit_kb = 4294967295u;
    Settings spaced_server = good();
    spaced_server.server = " https://oyun.example/ ";
    Settings capital_id = good();
    // Eight capitals are kept, so the id rule accepts eight ASCII letters. Seven characters,
    // non-ASCII letters or a hyphen are repaired in the next tests.
    capital_id.device_id = "ABCDEFGH";
    const Row rows[] = {
        {"as written", kGoodFile, good()},
        {"keys in another order, unknown keys, white space around",
         "\n {\"keep_seeding\": false, \"extra\": {\"server\": 1}, \"upload_limit_kb\": 250, "
         "\"device_name\": \"PC-01 "
         "(Linux)\", \"device_id\": \"0123456789abcdef0123456789abcdef\", \"download_dir\": "
         "\"/home/ayse/Oyunlar\", "
         "\"server\": \"https://oyun.example\"} \n\t",
         good()},
        {"largest upload limit", good_file_with("upload_limit_kb", "4294967295"), max_limit},
        // The server is kept exactly as stored when it is valid.
        {"server with spaces and slash", good_file_with("server", R"(" https://oyun.example/ ")"),
         spaced_server},
        {"device id of eight capitals", good_file_with("device_id", R"("ABCDEFGH")"), capital_id},
    };
    // The same file is overwritten for each row, so rows do not depend on one another.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.text);
        EXPECT_EQ(Settings::load(), row.expected);
    }
}

TEST_F(SettingsFile, AnyFaultGivesTheCompleteDefaults) {
    struct Row {
        const char* what;
        std::string text;
    };
    std::string missing_key = kGoodFile;
    // Removes the 25 characters from the comma before "keep_seeding" to "false", leaving a valid
    // object with one key missing.
    missing_key.replace(missing_key.find(",\n  \"keep_seeding\": false"), 25, "");
    // A BOM, a duplicate key (even an unknown one), a wrong type or range, trailing text, invalid
    // UTF-8, a lone surrogate escape, a comment or truncation each reject the whole file.
    const Row rows[] = {
        {"byte-order mark", std::string("\xEF\xBB\xBF") + kGoodFile},
        {"missing key", missing_key},
        {"key given twice",
         std::string(kGoodFile).replace(1, 0, "\n  \"server\": \"https://oyun.example\",")},
        {"unknown key given twice", std::string(kGoodFile).replace(1, 0, "\n  \"x\": 1,\n  \"x\": 2,")},
        {"negative limit", good_file_with("upload_limit_kb", "-1")},
        {"fractional limit", good_file_with("upload_limit_kb", "1.5")},
        {"limit past 32 bits", good_file_with("upload_limit_kb", "4294967296")},
        {"limit as text", good_file_with("upload_limit_kb", "\"250\"")},
        {"keep_seeding as number", good_file_with("keep_seeding", "1")},
        {"server null", good_file_with("server", "null")},
        {"device name a number", good_file_with("device_name", "7")},
        {"text after the value", std::string(kGoodFile) + "x"},
        {"second value", std::string(kGoodFile) + "{}"},
        {"not an object", "[1]"},
        {"empty", ""},
        {"not UTF-8", good_file_with("device_name", "\"PC-\xFF\"")},
        {"lone surrogate", good_file_with("device_name", R"("\ud800")")},
        {"comment", std::string("// x\n") + kGoodFile},
        {"truncated", std::string(kGoodFile).substr(0, 60)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.text);
        expect_defaults(Settings::load());
        // A rejected file is left byte for byte as it was.
        EXPECT_EQ(test::read_file(file()), row.text);  // nothing written back
    }
}

TEST_F(SettingsFile, RepairsServerAndDeviceIdInMemoryOnly) {
    struct Row {
        const char* what;
        std::string text;
        bool server_repaired;
        bool id_repaired;
    };
    const Row rows[] = {
        {"http address of a remote host", good_file_with("server", R"("http://oyun.example")"), true, false},
        {"no address at all", good_file_with("server", R"(" / ")"), true, false},
        {"seven characters", good_file_with("device_id", R"("abc1234")"), false, true},
        {"eight non-ASCII letters", good_file_with("device_id", R"("çççççççç")"), false, true},
        {"a hyphen", good_file_with("device_id", R"("0123-4567-89ab")"), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(row.text);
        const Settings first = Settings::load();
        const Settings second = Settings::load();
        Settings expected = good();
        // A repaired server becomes the default; a kept server is taken from what was read. The id
        // always comes from the first load, since a repaired id is random.
        expected.server = row.server_repaired ? std::string(kDefaultServerUrl) : first.server;
        expected.device_id = first.device_id;
        EXPECT_EQ(first, expected);
        if (row.id_repaired) {
            EXPECT_EQ(first.device_id.size(), 32u);
            // A repaired id is not stored, so each load makes a different one.
            EXPECT_NE(first.device_id, second.device_id);  // made anew at every start
        } else {
            EXPECT_EQ(first.device_id, good().device_id);
        }
        EXPECT_EQ(test::read_file(file()), row.text);
    }
}

TEST_F(SettingsFile, SaveWritesTheExactForm) {
    const Settings s{"https://oyun.example",
                     "/home/ayşe/\"Oyun\\lar\"\t\x01",
                     "0123456789abcdef0123456789abcdef",
                     "Ayşe'nin PC (Linux)",
                     4294967295u,
                     true};
    ASSERT_TRUE(Settings::save(s).ok());
    EXPECT_EQ(test::read_file(file()),
              "{\n"
              "  \"server\": \"https://oyun.example\",\n"
              "  \"download_dir\": \"/home/ayşe/\\\"Oyun\\\\lar\\\"\\t\\u0001\",\n"
              "  \"device_id\": \"0123456789abcdef0123456789abcdef\",\n"
              "  \"device_name\": \"Ayşe'nin PC (Linux)\",\n"
              "  \"upload_limit_kb\": 4294967295,\n"
              "  \"keep_seeding\": true\n"
              "}");
    // The exact form round-trips through `load`.
    EXPECT_EQ(Settings::load(), s);
}

TEST_F(SettingsFile, SaveReplacesTheWholeFileAndLeavesNothingElse) {
    // The old file is 4 KiB longer than the new content, so a save that only overwrote in place
    // would leave trailing spaces and fail to load.
    write(std::string(kGoodFile) + std::string(4096, ' '));
    Settings s = good();
    s.keep_seeding = true;
    ASSERT_TRUE(Settings::save(s).ok());
    EXPECT_EQ(Settings::load(), s);
    // The copy must be gone after the rename, leaving only the settings file.
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{file()});
    // It holds the device id: readable by its owner only.
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
    write(kGoodFile);
    Settings not_unicode = good();
    // A download folder that is not valid UTF-8 cannot be written as JSON; the save fails before
    // touching the old file.
    not_unicode.download_dir = "/home/\xFF";
    const Status bad_dir = Settings::save(not_unicode);
    ASSERT_FALSE(bad_dir.ok());
    EXPECT_EQ(bad_dir.error(), CoreError::bad_response());
    EXPECT_EQ(test::read_file(file()), kGoodFile);

    // A folder where the file should be: the rename over it fails.
    fs::remove(file());
    // A non-empty directory at the file's path makes the final rename fail with EISDIR.
    fs::create_directories(file() / "inside");
    const Status blocked = Settings::save(good());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), CoreError::bad_path(std::system_category().message(EISDIR)));
    // The failed save has removed its copy, so only the blocking directory remains.
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{file()});  // no temporary file left behind
}

TEST_F(SettingsFile, SaveFailsWhenTheFolderCannotBeMade) {
    // A plain file where the config folder should be makes creating the folders fail with ENOTDIR.
    test::write_file(dir_.path() / "config", "a file in the way");
    const Status status = Settings::save(good());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), CoreError::bad_path(std::system_category().message(ENOTDIR)));
}

// A save killed at each of its steps: the old file stays whole beside at most
// one copy of fixed name, which the next save or the next start removes.
// Files of other names in the folder are never touched.
TEST_F(SettingsFile, ASaveCutShortLeavesOneCopyThatTheNextSaveOrStartRemoves) {
    // Names that differ from the copy's name only slightly; they must survive both the killed save
    // and the clean-up.
    const fs::path others[] = {file().string() + ".yedek1", file().string() + ".Ab12Cd",
                               file().string() + "~"};
    Settings changed = good();
    changed.upload_limit_kb = 7;
    // The save is killed just after the copy is created, after it is written, and just before the
    // rename. Each case is cleaned up either by a new save or by the start-up clean-up.
    for (const SaveStep step : {SaveStep::Created, SaveStep::Written, SaveStep::Renaming}) {
        for (const bool then_start : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "step " << static_cast<int>(step) << (then_start ? ", start" : ", save"));
            write(kGoodFile);
            for (const auto& other : others) test::write_file(other, "kullanıcının dosyası");

            // Static so the capture-less hook lambda can read the step without capturing it.
            static SaveStep kill_at;
            kill_at = step;
            // The death test runs the save in a child process, which the hook kills with SIGKILL
            // at the chosen step.
            EXPECT_EXIT(
                {
                    set_save_step_hook([](SaveStep reached) {
                        if (reached == kill_at) std::raise(SIGKILL);
                    });
                    (void)Settings::save(changed);
                    std::_Exit(0);
                },
                testing::KilledBySignal(SIGKILL), "");

            EXPECT_EQ(test::read_file(file()), kGoodFile);
            // Besides the other files: the untouched settings file and the one leftover copy.
            EXPECT_EQ(folder_entries().size(), std::size(others) + 2);  // the one copy

            if (then_start) {
                // The start-up clean-up removes the copy and leaves the old file as it was.
                Settings::discard_unfinished_save();
                EXPECT_EQ(test::read_file(file()), kGoodFile);
            } else {
                ASSERT_TRUE(Settings::save(changed).ok());
                EXPECT_EQ(Settings::load(), changed);
            }
            EXPECT_FALSE(fs::exists(unfinished_copy_path(file())));
            // Only the settings file and the user's own files remain.
            EXPECT_EQ(folder_entries().size(), std::size(others) + 1);
            for (const auto& other : others) EXPECT_EQ(test::read_file(other), "kullanıcının dosyası");
        }
    }
}

// Whatever stands under the copy's name is replaced, never written through.
TEST_F(SettingsFile, SaveNeverWritesThroughWhatStandsUnderTheCopysName) {
    write(kGoodFile);
    const fs::path target = dir_.path() / "hedef";
    test::write_file(target, "başka bir dosya");
    // A symbolic link, and then a hard link, to an unrelated file stands under the copy's name
    // before a save.
    fs::create_symlink(target, unfinished_copy_path(file()));
    ASSERT_TRUE(Settings::save(good()).ok());
    fs::create_hard_link(target, unfinished_copy_path(file()));
    ASSERT_TRUE(Settings::save(good()).ok());
    // Both saves replaced the link itself, so the linked file keeps its text.
    EXPECT_EQ(test::read_file(target), "başka bir dosya");
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{file()});
    EXPECT_EQ(Settings::load(), good());
}

}  // namespace
}  // namespace mervak
